// The single-file program's conversions as the program makes them: every
// OpenCC file taken from the file tree inside a program's image, nothing from
// any folder. Reads PROGRAM's image as data (the program is not run),
// converts the UTF-8 text of INPUT with CONVERSION and writes the result to
// OUTPUT; on a failure, says why on standard error and exits with status 1.
//   carried-convert.exe PROGRAM CONVERSION INPUT OUTPUT
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/carried.h"
#include "app/resources.h"
#include "cli/convert.h"
#include "platform/win32_text.h"
#include "tk/runtime.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open(const wchar_t* path, const wchar_t* mode) {
  File file(_wfopen(path, mode), std::fclose);
  if (!file) throw std::runtime_error(draftsrt::platform::narrow(path) + ": cannot open");
  return file;
}

std::string_view carriedImage(const wchar_t* program) {
  HMODULE module = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) throw std::runtime_error(draftsrt::platform::narrow(program) + ": cannot load as data");
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(DRAFTSRT_RUNTIME_FILES), MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found == nullptr ? nullptr : ::LoadResource(module, found);
  const void* bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (bytes == nullptr) throw std::runtime_error(draftsrt::platform::narrow(program) + ": carries no runtime files");
  return {static_cast<const char*>(bytes), ::SizeofResource(module, found)};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    if (argc != 5) throw std::runtime_error("usage: carried-convert PROGRAM CONVERSION INPUT OUTPUT");
    std::string argv0 = draftsrt::platform::narrow(argv[0]);
    draftsrt::tk::findExecutable(argv0.c_str());
    static const draftsrt::tk::FileTree tree(carriedImage(argv[1]), true);
    draftsrt::cli::ChineseConverter::carryFiles(draftsrt::app::carriedConversionFiles(tree));
    draftsrt::cli::ChineseConverter converter(draftsrt::platform::narrow(argv[2]));

    std::string text;
    File input = open(argv[3], L"rb");
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, input.get())) text.append(buffer, n);
    std::string converted = converter.convert(text);
    File output = open(argv[4], L"wb");
    if (std::fwrite(converted.data(), 1, converted.size(), output.get()) != converted.size() ||
        std::fclose(output.release()) != 0)
      throw std::runtime_error(draftsrt::platform::narrow(argv[4]) + ": cannot write");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "carried-convert: %s\n", e.what());
    return 1;
  }
}

#include "cli/outputnames.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32_path.h"
#include "reader/text.h"

namespace draftsrt::cli {

namespace {

// Code points first to last, every step-th of them, fold to themselves plus delta.
struct FoldRun {
  char32_t first, last;
  std::uint8_t step;
  std::int32_t delta;
};

#include "cli/fold_table.inc"

char32_t foldLetter(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  // The last run that starts at or before c.
  const FoldRun* run = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                        [](char32_t cp, const FoldRun& r) { return cp < r.first; });
  if (run == std::begin(kFoldRuns)) return c;
  --run;
  if (c > run->last || (c - run->first) % run->step != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t n = text::decodeUtf8(text, c);
    if (n == 0) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    text::appendUtf8(out, foldLetter(c));
    text.remove_prefix(n);
  }
  return out;
}

std::string notADevice(std::string fileName) {
  if (platform::isDeviceName(fileName)) fileName.insert(std::min(fileName.find_first_of(". "), fileName.size()), "_");
  return fileName;
}

std::string OutputNamer::numbered(const std::string& project, unsigned n) const {
  return notADevice(project + " (" + std::to_string(n) + ")" + extension_);
}

OutputName OutputNamer::name(const std::string& project) {
  OutputName out;
  out.wanted = project + extension_;
  out.name = notADevice(out.wanted);
  out.device = out.name != out.wanted;
  auto [clash, isNew] = given_.try_emplace(foldCase(out.name), out.name);
  if (!isNew) {
    out.taken = clash->second;
    out.name = another(project);
  }
  return out;
}

std::string OutputNamer::another(const std::string& project) {
  for (unsigned n = 2;; ++n) {
    std::string name = numbered(project, n);
    if (given_.try_emplace(foldCase(name), name).second) return name;
  }
}

std::vector<OutputName> outputNames(const std::vector<std::string>& projects, std::string_view extension) {
  OutputNamer namer(extension);
  std::vector<OutputName> names;
  names.reserve(projects.size());
  for (const std::string& project : projects) names.push_back(namer.name(project));
  return names;
}

}  // namespace draftsrt::cli

// draftsrt-cli: the subtitles of the editor's drafts as SRT files, for
// scripts and batch work.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/run.h"
#include "reader/srt.h"

#ifndef DRAFTSRT_VERSION
#define DRAFTSRT_VERSION "0"
#endif

namespace {

using namespace draftsrt;

constexpr std::string_view kUsage =
    "usage: draftsrt-cli list [--root DIR]\n"
    "       draftsrt-cli export DRAFT_JSON [-o FILE]\n"
    "       draftsrt-cli export-all [--root DIR] -o DIR\n"
    "       draftsrt-cli --help | --version\n";

constexpr std::string_view kHelp =
    "Saves the subtitles of video editor drafts as SubRip (.srt) files.\n"
    "\n"
    "  list         print the path of every draft document under the drafts root\n"
    "  export       write the SRT file of one draft document to FILE, or to\n"
    "               standard output without -o\n"
    "  export-all   write every draft under the drafts root to DIR/<project>.srt\n"
    "\n"
    "  --root DIR   the drafts root; by default the editor's own, under LOCALAPPDATA\n"
    "\n"
    "Exit status: 0 on success, 1 when a draft or a file failed, 2 on a usage error.\n";

struct UsageError {
  std::string message;
};

void out(std::string_view text) { platform::writeText(platform::Stream::Out, text); }
void err(std::string_view text) { platform::reportError(text); }

struct Options {
  std::string command;
  std::vector<std::string> operands;
  std::string root;
  bool hasRoot = false;
  std::string output;
  bool hasOutput = false;
};

Options parse(const std::vector<std::string>& argv) {
  Options o;
  std::size_t argc = argv.size();
  for (std::size_t i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string& into, bool& seen) {
      if (seen) throw UsageError{std::string(arg) + " given twice"};
      if (i + 1 >= argc) throw UsageError{std::string(arg) + " needs a value"};
      into = argv[++i];
      seen = true;
    };
    if (arg == "--root")
      value(o.root, o.hasRoot);
    else if (arg == "-o" || arg == "--output")
      value(o.output, o.hasOutput);
    else if (arg.size() > 1 && arg[0] == '-' && arg != "--help" && arg != "--version")
      throw UsageError{"unknown option " + std::string(arg)};
    else if (o.command.empty())
      o.command = arg;
    else
      o.operands.emplace_back(arg);
  }
  if (o.command.empty()) throw UsageError{"no command given"};
  return o;
}

Run reader(const Options& o) { return o.hasRoot ? Run(o.root) : Run(); }

int list(const Options& o) {
  if (!o.operands.empty() || o.hasOutput) throw UsageError{"list takes only --root"};
  std::string text;
  for (const std::string& path : reader(o).getJsonPath()) {
    text += path;
    text += '\n';
  }
  out(text);
  return 0;
}

int exportOne(const Options& o) {
  if (o.operands.size() != 1 || o.hasRoot) throw UsageError{"export takes one draft document and -o FILE"};
  std::string bytes = srtBytes(Run::decodeJson(o.operands[0]), platform::kLineEnd);
  if (o.hasOutput)
    platform::writeFileAtomic(o.output, bytes);
  else
    platform::writeBytes(bytes);
  return 0;
}

int exportAll(const Options& o) {
  if (!o.operands.empty() || !o.hasOutput) throw UsageError{"export-all takes -o DIR and optionally --root"};
  Run run = reader(o);
  std::vector<std::string> paths = run.getJsonPath();
  platform::createDirectories(o.output);
  // Each path is the root, the project folder's name and the document name.
  std::size_t prefix = joinPath(run.PATH, "", platform::kPathSeparator).size();
  std::size_t suffix = run.SRTNAME.size() + 1;
  std::size_t written = 0;
  for (const std::string& path : paths) {
    try {
      std::string project = path.substr(prefix, path.size() - prefix - suffix);
      std::string target = joinPath(o.output, project + ".srt", platform::kPathSeparator);
      SrtDict subtitles = Run::decodeJson(path);
      platform::writeFileAtomic(target, srtBytes(subtitles, platform::kLineEnd));
      out("wrote " + target + " (" + std::to_string(subtitles.size()) + " subtitles)\n");
      ++written;
    } catch (const std::exception& e) {
      err(std::string("draftsrt-cli: ") + e.what() + "\n");
    }
  }
  out(std::to_string(written) + " of " + std::to_string(paths.size()) + " drafts written to " + o.output + "\n");
  return written == paths.size() ? 0 : 1;
}

int run(const std::vector<std::string>& argv) {
  try {
    Options o = parse(argv);
    if (o.command == "--help") {
      out(kUsage);
      out("\n");
      out(kHelp);
      return 0;
    }
    if (o.command == "--version") {
      out("draftsrt-cli " DRAFTSRT_VERSION "\n");
      return 0;
    }
    try {
      if (o.command == "list") return list(o);
      if (o.command == "export") return exportOne(o);
      if (o.command == "export-all") return exportAll(o);
    } catch (const std::exception& e) {
      err(std::string("draftsrt-cli: ") + e.what() + "\n");
      return 1;
    }
    throw UsageError{"unknown command " + o.command};
  } catch (const UsageError& e) {
    err("draftsrt-cli: " + e.message + "\n");
    err(kUsage);
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  draftsrt::platform::setBinaryOutput();
  return run(draftsrt::platform::commandLine(argc, argv));
}

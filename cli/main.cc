// draftsrt-cli: the subtitles of the editor's drafts as SRT, WebVTT, text, ASS
// or LRC files, for scripts and batch work.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/convert.h"
#include "cli/outputnames.h"
#include "cli/parallel.h"
#include "platform/platform.h"
#include "reader/discovery.h"
#include "reader/formats.h"
#include "reader/listing.h"
#include "reader/pathjoin.h"
#include "reader/run.h"

#ifndef DRAFTSRT_VERSION
#define DRAFTSRT_VERSION "0"
#endif

namespace {

using namespace draftsrt;

constexpr std::string_view kUsage =
    "usage: draftsrt-cli list [--long | --json] [--raw] [--all-texts] [--root DIR] [--document NAME]\n"
    "       draftsrt-cli export DRAFT_JSON [--format srt|vtt|txt|ass|lrc] [--raw] [--all-texts] [--bom]\n"
    "                                  [--offset SECONDS] [--convert NAME] [-o FILE | -o -]\n"
    "       draftsrt-cli export-all -o DIR [--format srt|vtt|txt|ass|lrc] [--raw] [--all-texts] [--bom]\n"
    "                               [--offset SECONDS] [--convert NAME] [--root DIR] [--document NAME]\n"
    "                               [-j N]\n"
    "       draftsrt-cli --help | --version\n";

constexpr std::string_view kHelp =
    "Saves the subtitles of video editor drafts as SubRip (.srt), WebVTT (.vtt), plain\n"
    "text (.txt), Advanced SubStation Alpha (.ass) or LRC (.lrc) files.\n"
    "\n"
    "  list         print the path of every draft document under the drafts root\n"
    "               (in each project folder the first of draft.json,\n"
    "               Timelines/<main timeline>/draft_info.json and draft_content.json,\n"
    "               draft_content.json, draft_info.json that holds JSON text)\n"
    "  export       write the subtitles of one draft document to FILE, or to\n"
    "               standard output without -o or with -o -; given a project\n"
    "               folder, of the draft document list chooses in it\n"
    "  export-all   write every draft under the drafts root to DIR/<project>.srt\n"
    "               (.vtt, .txt, .ass, .lrc with --format); a project whose name differs\n"
    "               from an earlier one only in letter case gets DIR/<project> (2).srt,\n"
    "               and so does one whose file the system finds to be one\n"
    "               already written\n"
    "\n"
    "  --root DIR        the only drafts root; by default those of both editions of\n"
    "                    the editor, the Chinese edition's (JianyingPro) first, then\n"
    "                    the international edition's (CapCut): each the one its\n"
    "                    settings name, else its own, under LOCALAPPDATA\n"
    "  --document NAME   the draft document's only name in each project folder,\n"
    "                    matched exactly\n"
    "  --format FORMAT   srt (the default), vtt (WebVTT), txt (the texts alone, one\n"
    "                    per line end), ass (Advanced SubStation Alpha for libass and\n"
    "                    ffmpeg, the size of the draft's video, long lines broken\n"
    "                    where Chinese breaks; UTF-8 with a byte-order mark)\n"
    "                    or lrc (one [mm:ss.xx] line per subtitle, an empty one where\n"
    "                    it ends, for lyrics players)\n"
    "  --bom             a UTF-8 byte-order mark at the start of SRT, WebVTT and text\n"
    "                    files (ASS files always have one, LRC files never)\n"
    "  --offset SECONDS  add SECONDS (-1.5, +12, 0.001: at most three decimals) to\n"
    "                    every time; a subtitle that then ends at or before 0 is left\n"
    "                    out, one that starts before 0 starts at 0\n"
    "  -j, --jobs N      export-all: read N drafts at a time (default: one per\n"
    "                    processor); at most 256, and at most one per draft\n"
    "  --raw             each subtitle's text as the draft stores it, markup included;\n"
    "                    by default the visible text of styled subtitles: a JSON\n"
    "                    object's \"text\", or what stands inside <...> tags (in [...]\n"
    "                    when there are brackets); other texts as they are; each\n"
    "                    line without the spaces and tabs at its ends\n"
    "  --plain-text      the visible text, the default; accepted and ignored\n"
    "  --all-texts       every text the draft shows; by default, when a draft has\n"
    "                    captions (texts the editor types \"subtitle\": recognised,\n"
    "                    imported or made with its caption tools), only those, and\n"
    "                    its titles and labels are left out\n"
    "  --convert NAME    each text converted between Simplified and Traditional\n"
    "                    Chinese by OpenCC, phrase by phrase: s2t, s2tw, s2twp, s2hk\n"
    "                    (Simplified to Traditional, Taiwan, Taiwan with its own\n"
    "                    words, Hong Kong), t2s, tw2s, tw2sp, hk2s (back to\n"
    "                    Simplified), t2tw, t2hk (Traditional to Taiwan, Hong Kong)\n"
    "  --long            one row per draft: project folder, last modified (local time),\n"
    "                    draft document, subtitles, the latest end time, first text\n"
    "                    (cut to the terminal's width when the output is a terminal)\n"
    "  --json            the same as one JSON array of objects with the members\n"
    "                      path       the draft document\n"
    "                      project    the project folder's name\n"
    "                      document   the draft document's path inside the project folder\n"
    "                      modified   last modified, ISO 8601 with the UTC offset, or null\n"
    "                      subtitles  the number of subtitles\n"
    "                      titles     the number of texts left out as titles\n"
    "                      end        the latest end time (HH:MM:SS,mmm), null without subtitles\n"
    "                      first      the first subtitle's text, null without subtitles\n"
    "                      error      instead of the last three, why the draft could not be read\n"
    "                      kind       with error: parse, missing, type, range, encrypted\n"
    "                                 (the editor has encrypted the document) or file\n"
    "                    Texts that are not valid UTF-8 have each bad byte as U+FFFD.\n"
    "\n"
    "Options may come before or after the draft path; -- ends the options;\n"
    "--name=value is --name value, -j4 is -j 4. Format and conversion names may be\n"
    "in any letter case (--format SRT, --convert S2T).\n"
    "\n"
    "Examples:\n"
    "  draftsrt-cli list --long\n"
    "  draftsrt-cli list --json --root D:/drafts --document draft_content.json\n"
    "  draftsrt-cli export 项目/draft.json --format vtt -o 项目.vtt\n"
    "  draftsrt-cli export 项目/draft.json --raw -o 项目-markup.srt\n"
    "  draftsrt-cli export 项目/draft.json --format ass --offset -1.5 -o 项目.ass\n"
    "  draftsrt-cli export-all --format txt -o transcripts\n"
    "  draftsrt-cli export 项目/draft.json --convert s2twp -o 項目.srt\n"
    "\n"
    "Exit status: 0 on success, 1 when a draft or a file failed (list --long and\n"
    "--json still list every draft, a failing one with its reason) or standard\n"
    "output could not be written, 2 on a usage error.\n";

struct UsageError {
  std::string message;
};

void out(std::string_view text) { platform::writeText(platform::Stream::Out, text); }
void err(std::string_view text) { platform::reportError(text); }

struct Options {
  std::string command;
  std::vector<std::string> operands;
  std::optional<std::string> root, output, document, format, jobs, offset, convert;
  bool longList = false, json = false, plainText = false, raw = false, allTexts = false, help = false,
       version = false, bom = false;
  std::vector<std::string> given;  // the options given, by their long names
};

Options parse(const std::vector<std::string>& argv) {
  Options o;
  std::size_t argc = argv.size();
  bool optionsEnded = false;
  for (std::size_t i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (o.command.empty())
        o.command = arg;
      else
        o.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value stands for --name value, and -jN for -j N.
    std::optional<std::string> inlineValue;
    if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg.size() > 2 && arg.rfind("-j", 0) == 0) {
      inlineValue = arg.substr(2);
      arg.resize(2);
    }
    std::string name = arg == "-o" ? "--output" : arg == "-j" ? "--jobs" : arg;
    if (std::find(o.given.begin(), o.given.end(), name) != o.given.end())
      throw UsageError{arg + " given twice"};
    auto value = [&](std::optional<std::string>& into) {
      if (inlineValue) {
        into = *inlineValue;
      } else {
        if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
        into = argv[++i];
      }
    };
    auto flag = [&](bool& into) {
      if (inlineValue) throw UsageError{arg + " takes no value"};
      into = true;
    };
    if (name == "--root")
      value(o.root);
    else if (name == "--output")
      value(o.output);
    else if (name == "--document")
      value(o.document);
    else if (name == "--format")
      value(o.format);
    else if (name == "--jobs")
      value(o.jobs);
    else if (name == "--offset")
      value(o.offset);
    else if (name == "--bom")
      flag(o.bom);
    else if (name == "--convert")
      value(o.convert);
    else if (name == "--long")
      flag(o.longList);
    else if (name == "--json")
      flag(o.json);
    else if (name == "--plain-text")
      flag(o.plainText);
    else if (name == "--raw")
      flag(o.raw);
    else if (name == "--all-texts")
      flag(o.allTexts);
    else if (name == "--help")
      flag(o.help);
    else if (name == "--version")
      flag(o.version);
    else
      throw UsageError{"unknown option " + arg};
    o.given.push_back(name);
  }
  if (o.help || o.version) return o;
  if (o.raw && o.plainText) throw UsageError{"--raw and --plain-text cannot be used together"};
  if (o.command.empty()) throw UsageError{"no command given"};
  return o;
}

// text with the ASCII letters A to Z in lower case.
std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Fails on the first option the command does not take.
void allowOnly(const Options& o, std::initializer_list<std::string_view> allowed) {
  for (const std::string& name : o.given)
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
      throw UsageError{o.command + " does not take " + (name == "--output" ? "-o" : name)};
}

Format format(const Options& o) {
  if (!o.format) return Format::Srt;
  if (auto f = formatNamed(asciiLower(*o.format))) return *f;
  throw UsageError{"--format takes srt, vtt, txt, ass or lrc, not \"" + *o.format + "\""};
}

FileOptions fileOptions(const Options& o, Format f) {
  FileOptions options;
  if (o.bom && f == Format::Lrc) throw UsageError{"--bom: LRC files are written without a byte-order mark"};
  options.byteOrderMark = o.bom;
  if (o.offset) {
    auto ms = offsetMilliseconds(*o.offset);
    if (!ms)
      throw UsageError{"--offset takes a number of seconds with at most three decimals (-1.5, +12, 0.001), not \"" +
                       *o.offset + "\""};
    options.offsetMs = *ms;
  }
  return options;
}

// The number of workers -j asks for, at most cli::kMaxJobs.
unsigned jobCount(const Options& o) {
  if (!o.jobs) return cli::defaultJobs();
  unsigned n = 0;
  for (char c : *o.jobs) {
    if (c < '0' || c > '9') throw UsageError{"-j needs a whole number of jobs, not " + *o.jobs};
    n = std::min(n * 10 + unsigned(c - '0'), cli::kMaxJobs + 1);
  }
  if (o.jobs->empty() || n == 0) throw UsageError{"-j needs a whole number of jobs, not " + *o.jobs};
  return std::min(n, cli::kMaxJobs);
}

Run reader(const Options& o) {
  if (!o.document) return o.root ? Run(*o.root) : Run();
  const std::string& document = *o.document;
  if (document.empty() || document.find('/') != std::string::npos ||
      document.find(platform::kPathSeparator) != std::string::npos || document == "." || document == "..")
    throw UsageError{"--document takes a file name without a folder, not \"" + document + "\""};
  return o.root ? Run(*o.root, document) : Run(roots::editionRoots(), document);
}

// The line that reports a project folder that could not be looked into.
std::string unreadLine(const UnreadDraft& unread) {
  try {
    std::rethrow_exception(unread.error);
  } catch (const std::exception& e) {
    return std::string("draftsrt-cli: ") + e.what() + "\n";
  }
}

// An error's message without the path it begins with, for a row that names
// the draft already.
std::string reason(const std::exception& e, const std::string& path) {
  std::string_view message = e.what();
  std::string prefix = path + ": ";
  if (message.substr(0, prefix.size()) == prefix) message.remove_prefix(prefix.size());
  return std::string(message);
}

struct ExportSettings {
  Format format = Format::Srt;
  TextForm text = TextForm::Visible;
  TextSet texts = TextSet::Captions;
  FileOptions file;
  std::shared_ptr<const cli::ChineseConverter> converter;  // --convert, else none
  std::string conversion;                                  // its name, for the ASS font
};

TextForm textForm(const Options& o) { return o.raw ? TextForm::Stored : TextForm::Visible; }
TextSet textSet(const Options& o) { return o.allTexts ? TextSet::All : TextSet::Captions; }

// The file bytes of one draft document.
std::string draftBytes(DraftDecoder& decoder, const std::string& path, const ExportSettings& settings,
                       std::size_t* count = nullptr) {
  SrtDict subtitles = decoder.decodeFile(path, settings.text, settings.texts);
  if (settings.converter) subtitles = settings.converter->convertAll(subtitles);
  if (count) *count = subtitles.size();
  return subtitleBytes(subtitles, settings.format, platform::kLineEnd, settings.file, decoder.canvas(),
                       settings.conversion);
}

// The last part of a path.
std::string fileName(const std::string& path) {
  std::size_t slash = path.find_last_of(platform::kPathSeparator == '/' ? "/" : "\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One draft of export-all: decodes it and writes it whole beside
// DIR/<name>, as part of batch. The outcome's settle gives the file its name,
// in the drafts' order, and the line that reports it: a name that turns out
// to be the file of an earlier draft (the file system folds letter case in a
// way outputNames did not foresee) is left to that draft, and this one gets
// the next free number. Throws on any failure, and then nothing is written.
cli::DraftOutcome exportDraft(DraftDecoder& decoder, const DraftDocument& draft, const std::string& folder,
                              const cli::OutputName& name, const ExportSettings& settings, platform::SaveBatch& batch,
                              cli::OutputNamer& namer) {
  std::string target = joinPath(folder, name.name, platform::kPathSeparator);
  std::size_t count = 0;
  std::string bytes = draftBytes(decoder, draft.path, settings, &count);
  auto prepared = std::make_shared<platform::SaveBatch::Prepared>(batch.prepare(target, bytes));
  cli::DraftOutcome outcome;
  outcome.settle = [prepared, &folder, &name, &batch, &namer, count, project = draft.project](cli::DraftOutcome& o) {
    platform::SaveBatch::Saved saved;
    try {
      saved = batch.commit(*prepared, [&] { return joinPath(folder, namer.another(project), platform::kPathSeparator); });
    } catch (const std::exception& e) {
      o.err = std::string("draftsrt-cli: ") + e.what() + "\n";
      return;
    }
    std::string line = "wrote " + saved.path + " (" + std::to_string(count) + (count == 1 ? " subtitle" : " subtitles");
    std::string wantedFile = cli::notADevice(name.wanted);
    if (name.device) line += "; " + name.wanted + " is a device's name on Windows";
    if (name.taken == wantedFile)  // both editions of the editor hold a project of that name
      line += "; " + wantedFile + " is an earlier project's of the same name";
    else if (!name.taken.empty())
      line += "; " + wantedFile + " would be the same file as " + name.taken + " where letter case does not count";
    if (!saved.wanted.empty())
      line += "; " + fileName(saved.wanted) + " is, on this file system, the same file as " + fileName(saved.sameAs);
    o.out = line + ")\n";
    o.written = true;
  };
  return outcome;
}

// Loads the --convert conversion's dictionaries too.
ExportSettings exportSettings(const Options& o) {
  Format f = format(o);
  ExportSettings settings{f, textForm(o), textSet(o), fileOptions(o, f), nullptr, ""};
  if (o.convert) {
    std::string name = asciiLower(*o.convert);
    if (!cli::isConversion(name))
      throw UsageError{"--convert takes " + cli::conversionNames() + ", not \"" + *o.convert + "\""};
    settings.converter = std::make_shared<const cli::ChineseConverter>(name);
    settings.conversion = name;
  }
  return settings;
}

int list(const Options& o) {
  allowOnly(o, {"--root", "--document", "--long", "--json", "--plain-text", "--raw", "--all-texts"});
  if (!o.operands.empty()) throw UsageError{"list takes no draft path"};
  if (o.longList && o.json) throw UsageError{"--long and --json cannot be used together"};
  if (o.plainText && !o.longList && !o.json) throw UsageError{"--plain-text in list needs --long or --json"};
  if (o.raw && !o.longList && !o.json) throw UsageError{"--raw in list needs --long or --json"};
  if (o.allTexts && !o.longList && !o.json) throw UsageError{"--all-texts in list needs --long or --json"};
  Run run = reader(o);
  DraftListing listing = run.findDrafts();
  const std::vector<DraftDocument>& found = listing.drafts;
  if (!o.longList && !o.json) {
    for (const UnreadDraft& unread : listing.unread) err(unreadLine(unread));
    std::string text;
    for (const DraftDocument& draft : found) {
      text += draft.path;
      text += '\n';
    }
    out(text);
    return listing.unread.empty() ? 0 : 1;
  }

  DraftDecoder decoder;
  std::vector<DraftFacts> drafts;
  bool failed = !listing.unread.empty();
  // The project folders that could not be looked into come first.
  for (const UnreadDraft& unread : listing.unread) {
    DraftFacts facts;
    facts.path = unread.draft.path;
    facts.project = unread.draft.project;
    if (auto seconds = platform::modifiedTime(facts.path)) facts.modified = platform::localTime(*seconds);
    try {
      std::rethrow_exception(unread.error);
    } catch (const std::exception& e) {
      facts.error = reason(e, facts.path);
      facts.errorKind = errorKind(e);
    }
    drafts.push_back(std::move(facts));
  }
  for (const DraftDocument& draft : found) {
    const std::string& path = draft.path;
    DraftFacts facts;
    facts.path = path;
    facts.project = draft.project;
    facts.document = draft.document;
    if (auto seconds = platform::modifiedTime(path)) facts.modified = platform::localTime(*seconds);
    try {
      summarise(decoder.decodeFile(path, textForm(o), textSet(o)), facts);
      facts.titles = decoder.titlesLeftOut();
    } catch (const std::exception& e) {
      facts.error = reason(e, path);
      facts.errorKind = errorKind(e);
      failed = true;
    }
    drafts.push_back(std::move(facts));
  }
  if (o.json) {
    out(jsonListing(drafts));
  } else {
    std::optional<std::size_t> width;
    if (platform::standardOutputIsTerminal()) width = platform::terminalColumns();
    out(longListing(drafts, width));
  }
  return failed ? 1 : 0;
}

// The draft document in a project folder, chosen as list chooses it.
std::string documentIn(const std::string& folder) {
  const char separator = platform::kPathSeparator;
  std::vector<std::string> entries = platform::listDir(folder);
  std::optional<std::string> document =
      discovery::chooseDocument(folder, discovery::existingCandidates(folder, entries, separator), separator);
  if (!document)
    throw std::runtime_error(folder +
                             ": no draft document in this folder (draft.json, Timelines/<id>/draft_info.json, "
                             "Timelines/<id>/draft_content.json, draft_content.json or draft_info.json)");
  return joinPath(folder, *document, separator);
}

int exportOne(const Options& o) {
  allowOnly(o, {"--output", "--format", "--plain-text", "--raw", "--all-texts", "--bom", "--offset", "--convert"});
  if (o.operands.size() != 1) throw UsageError{"export takes one draft document"};
  ExportSettings settings = exportSettings(o);
  // A project folder stands for its draft document.
  std::string path = o.operands[0];
  if (platform::isDir(path)) path = documentIn(path);
  DraftDecoder decoder;
  std::string bytes = draftBytes(decoder, path, settings);
  // "-o -" is standard output: to a console as its characters, as list
  // writes, to a file or a pipe as the file's bytes.
  if (o.output && *o.output != "-")
    platform::writeFileAtomic(*o.output, bytes);
  else
    platform::writeText(platform::Stream::Out, bytes);
  return 0;
}

int exportAll(const Options& o) {
  allowOnly(o, {"--output", "--root", "--document", "--format", "--plain-text", "--raw", "--all-texts", "--jobs",
                "--bom", "--offset", "--convert"});
  if (!o.operands.empty()) throw UsageError{"export-all takes no draft path"};
  if (!o.output) throw UsageError{"export-all needs -o DIR"};
  if (*o.output == "-") throw UsageError{"export-all writes files into a folder, not to standard output (-o -)"};
  ExportSettings settings = exportSettings(o);
  unsigned jobs = jobCount(o);
  Run run = reader(o);
  DraftListing listing = run.findDrafts();
  const std::vector<DraftDocument>& paths = listing.drafts;
  // The names are settled before anything is written, in the drafts' order,
  // so that names that only letter case tells apart never share a file.
  cli::OutputNamer namer(extension(settings.format));
  std::map<std::string, cli::OutputName> nameOf;
  for (const DraftDocument& draft : paths) nameOf[draft.path] = namer.name(draft.project);
  platform::createDirectories(*o.output);
  // Each file is flushed as its draft is done and renamed in the drafts'
  // order; the folder is flushed once at the end, for all of them.
  platform::FileSystem fileSystem;
  platform::SaveBatch batch(fileSystem);
  // The project folders that could not be looked into are told first.
  for (const UnreadDraft& unread : listing.unread) err(unreadLine(unread));
  auto exportOne = [&](DraftDecoder& decoder, const DraftDocument& draft) {
    cli::DraftOutcome outcome;
    try {
      outcome = exportDraft(decoder, draft, *o.output, nameOf.at(draft.path), settings, batch, namer);
    } catch (const std::exception& e) {
      outcome.err = std::string("draftsrt-cli: ") + e.what() + "\n";
    }
    return outcome;
  };
  std::size_t written = cli::exportInOrder(paths, jobs, exportOne, [](const cli::DraftOutcome& outcome) {
    if (!outcome.out.empty()) out(outcome.out);
    if (!outcome.err.empty())
      err(outcome.err);
    else if (!outcome.written)
      err(outcome.errFallback);
  });
  // A folder that cannot be flushed still holds the new files: they count as
  // written, but a power cut may yet take them.
  for (const platform::FileError& failure : batch.finish())
    err(std::string("draftsrt-cli: warning: ") + failure.what() +
        "; the files saved there may be lost if the power fails before the system writes them\n");
  std::size_t total = paths.size() + listing.unread.size();
  out(std::to_string(written) + " of " + std::to_string(total) + " drafts written to " + *o.output + "\n");
  return written == total ? 0 : 1;
}

int run(const std::vector<std::string>& argv) {
  try {
    Options o = parse(argv);
    if (o.help) {
      out(kUsage);
      out("\n");
      out(kHelp);
      return 0;
    }
    if (o.version) {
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
  using namespace draftsrt;
  platform::setBinaryOutput();
  platform::failWritesToClosedPipes();
  int status = run(platform::commandLine(argc, argv));
  // Output that did not arrive is a failure; a reader that stopped reading
  // (as "| head -1" does) ends the run quietly.
  if (auto error = platform::flushStandardOutput()) {
    if (!platform::isBrokenPipe(*error)) err("draftsrt-cli: cannot write to standard output: " + error->message() + "\n");
    return status == 0 ? 1 : status;
  }
  return status;
}

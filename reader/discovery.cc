#include "reader/discovery.h"

#include <simdjson.h>

#include <algorithm>

#include "platform/platform.h"
#include "reader/pathjoin.h"

namespace draftsrt::discovery {

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";
// Enough for the start of any draft document; a file that opens with more
// blanks than this is read on, a piece at a time.
constexpr std::size_t kProbeBytes = 512;
// Timelines/project.json is a few hundred bytes; a larger one is not read.
constexpr std::size_t kLargestProjectFile = 1u << 20;

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The entries of a folder, or none when it cannot be listed.
std::vector<std::string> entriesOf(const std::string& folder) {
  try {
    return platform::listDir(folder);
  } catch (const platform::FileError&) {
    return {};
  }
}

}  // namespace

bool JsonTextTest::take(std::string_view piece) {
  for (char c : piece) {
    if (first_) return false;
    std::size_t at = seen_++;
    if (inMark_ && at < kMark.size()) {
      if (c == kMark[at]) continue;
      // A mark that breaks off is no mark: its first byte is the text's.
      if (at > 0) {
        first_ = kMark[0];
        return false;
      }
    }
    inMark_ = false;
    if (!isBlank(c)) first_ = c;
  }
  return !first_;
}

bool holdsJsonText(const std::string& path) {
  JsonTextTest test;
  try {
    platform::scanFile(path, kProbeBytes, [&](std::string_view piece) { return test.take(piece); });
  } catch (const platform::FileError&) {
    return false;
  }
  return test.holdsJsonText();
}

std::optional<std::string> mainTimelineId(std::string_view projectJson) {
  // A mark before the text is no part of it, as it is none in a draft
  // document; a file passed through another program's hands may have one.
  if (projectJson.substr(0, kMark.size()) == kMark) projectJson.remove_prefix(kMark.size());
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::padded_string padded(projectJson);
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return std::nullopt;
  std::optional<std::string> id;
  bool found = false;
  for (simdjson::dom::key_value_pair field : object) {
    if (field.key != "main_timeline_id") continue;
    found = true;
    std::string_view value;
    if (field.value.get(value) == simdjson::SUCCESS)
      id = std::string(value);
    else
      id.reset();
  }
  if (!found || !id) return std::nullopt;
  if (id->find_first_not_of(". ") == std::string::npos || id->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  return id;
}

std::vector<std::string> existingCandidates(const std::string& folder, const std::vector<std::string>& names,
                                            char separator) {
  auto join = [separator](std::string_view left, std::string_view right) { return joinPath(left, right, separator); };
  std::vector<std::string> found;
  if (contains(names, "draft.json")) found.emplace_back("draft.json");
  if (contains(names, "Timelines")) {
    std::string timelines = join(folder, "Timelines");
    if (contains(entriesOf(timelines), "project.json")) {
      std::optional<std::string> project = platform::readSmallFile(join(timelines, "project.json"), kLargestProjectFile, 16u << 10);
      if (std::optional<std::string> id = project ? mainTimelineId(*project) : std::nullopt) {
        std::vector<std::string> timeline = entriesOf(join(timelines, *id));
        for (std::string_view name : {"draft_info.json", "draft_content.json"})
          if (contains(timeline, name)) found.push_back(join(join("Timelines", *id), name));
      }
    }
  }
  for (std::string_view name : {"draft_content.json", "draft_info.json"})
    if (contains(names, name)) found.emplace_back(name);
  return found;
}

std::optional<std::string> chooseDocument(const std::string& folder, const std::vector<std::string>& candidates,
                                          char separator) {
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() > 1)
    for (const std::string& candidate : candidates)
      if (holdsJsonText(joinPath(folder, candidate, separator))) return candidate;
  return candidates.front();
}

}  // namespace draftsrt::discovery

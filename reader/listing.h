// The facts `draftsrt-cli list --long` and `--json` show for each draft.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/ordered_map.h"

namespace draftsrt {

struct DraftFacts {
  std::string path;     // the draft document
  std::string project;  // the project folder's name
  std::optional<platform::LocalTime> modified;
  // Set when the draft was decoded.
  std::size_t subtitles = 0;
  std::optional<std::string> end;    // the latest end stamp among the subtitles
  std::optional<std::string> first;  // the first subtitle's text
  // Set when it was not: why, and what kind of failure it was (errorKind).
  std::optional<std::string> error;
  std::string errorKind;
  // The draft document's path inside the project folder.
  std::string document;
  // With subtitles: how many texts were left out as titles.
  std::size_t titles = 0;
};

// The kind of a failure to read a draft, as the JSON listing names it:
// "parse", "missing", "type", "range" or "encrypted" for what is wrong inside
// a draft document, "file" for a document that cannot be read at all.
std::string errorKind(const std::exception& e);

// The figures of a decoded draft: the number of subtitles, the latest end
// stamp of any time line, the first text.
void summarise(const SrtDict& subtitles, DraftFacts& facts);

// "YYYY-MM-DD HH:MM", and ISO 8601 with the offset, "YYYY-MM-DDTHH:MM:SS+08:00".
std::string shortTime(const platform::LocalTime& time);
std::string isoTime(const platform::LocalTime& time);

// One aligned row per draft: project, modified time, document, number of
// subtitles ("104 (5 titles left out)" when titles were), end, first text on
// one line; or project, modified time,
// document and "error: " with the reason. With a width, each row that would
// take width columns or more (a long first text, error or project name) is
// cut so that it takes fewer, and "..." marks the cut.
std::string longListing(const std::vector<DraftFacts>& drafts, std::optional<std::size_t> width);

// One JSON array, one object per draft and per line: "path", "project",
// "document", "modified" (ISO 8601 or null), then "subtitles", "titles", "end",
// "first" (null for a draft without subtitles) or "error" and "kind".
std::string jsonListing(const std::vector<DraftFacts>& drafts);

}  // namespace draftsrt

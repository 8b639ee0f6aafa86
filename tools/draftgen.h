// Generates draft documents shaped like the editor's own: a top-level object
// with many members, many materials of other kinds, a bulky video track, and
// the text materials with the second track that places them. Used for the
// sample drafts, the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace draftsrt::gen {

struct Subtitle {
  std::string text;
  std::int64_t start;     // microseconds
  std::int64_t duration;  // microseconds
};

struct DraftShape {
  std::vector<Subtitle> subtitles;
  // Video segments on the first track, each a few kilobytes of clip data.
  std::size_t videoSegments = 4;
  // Grow the video track until the document is at least this long.
  std::size_t minimumBytes = 0;
  std::uint64_t seed = 1;
};

// n subtitles of varied Chinese text, back to back, each 1.5 to 4 s long.
std::vector<Subtitle> sampleSubtitles(std::size_t n, std::uint64_t seed);

std::string makeDraft(const DraftShape& shape);

// JSON string literal for text, quotes included.
std::string jsonString(const std::string& text);

}  // namespace draftsrt::gen

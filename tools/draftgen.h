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

// How the text materials keep their texts: as they are, or in one of the
// editor's styled forms (a JSON object as a string; tag markup with the text
// in brackets, or without them).
enum class ContentForm { Plain, JsonObject, Tags, TagsWithoutBrackets };

struct DraftShape {
  std::vector<Subtitle> subtitles;
  ContentForm content = ContentForm::Plain;
  // Text tracks after the video track; subtitle i goes on text track
  // i % textTracks.
  std::size_t textTracks = 1;
  // Segments of an audio track between the video track and the text tracks
  // (none: no audio track).
  std::size_t audioSegments = 0;
  // Video segments on the first track, each a few kilobytes of clip data.
  std::size_t videoSegments = 4;
  // Grow the video track until the document is at least this long.
  std::size_t minimumBytes = 0;
  // The canvas_config's width and height.
  std::int64_t canvasWidth = 1920, canvasHeight = 1080;
  std::uint64_t seed = 1;
};

// n subtitles of varied Chinese text, back to back, each 1.5 to 4 s long.
std::vector<Subtitle> sampleSubtitles(std::size_t n, std::uint64_t seed);

std::string makeDraft(const DraftShape& shape);

// The content member's text for text in form.
std::string styledContent(const std::string& text, ContentForm form);

// A document as the editor writes it when it encrypts drafts: base64-like
// text, not JSON; the same bytes give the same text.
std::string encryptedLooking(const std::string& document);

// JSON string literal for text, quotes included.
std::string jsonString(const std::string& text);

}  // namespace draftsrt::gen

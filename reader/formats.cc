#include "reader/formats.h"

#include "reader/srt.h"

namespace draftsrt {

namespace {

// Returns whether any text was written.
bool appendCueText(std::string& out, std::string_view text, std::string_view lineEnd) {
  bool lineOpen = false;  // a line with at least one character has begun
  bool breakPending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      breakPending = lineOpen;
      continue;
    }
    if (breakPending) {
      out += lineEnd;
      breakPending = false;
    }
    lineOpen = true;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return lineOpen;
}

}  // namespace

std::optional<Format> formatNamed(std::string_view name) {
  if (name == "srt") return Format::Srt;
  if (name == "vtt") return Format::Vtt;
  if (name == "txt") return Format::Txt;
  return std::nullopt;
}

std::string_view extension(Format format) {
  switch (format) {
    case Format::Vtt: return ".vtt";
    case Format::Txt: return ".txt";
    case Format::Srt: break;
  }
  return ".srt";
}

std::string vttBytes(const SrtDict& subtitles, std::string_view lineEnd) {
  std::string out = "WEBVTT";
  out += lineEnd;
  out += lineEnd;
  for (const auto& [timeLine, text] : subtitles) {
    // The time line is "HH:MM:SS,mmm --> HH:MM:SS,mmm"; WebVTT wants '.'.
    std::string timings = timeLine;
    for (char& c : timings)
      if (c == ',') c = '.';
    out += timings;
    out += lineEnd;
    if (appendCueText(out, text, lineEnd)) out += lineEnd;
    out += lineEnd;
  }
  return out;
}

std::string txtBytes(const SrtDict& subtitles, std::string_view lineEnd) {
  std::string out;
  for (const auto& [timeLine, text] : subtitles) {
    appendWithLineEnds(out, text, lineEnd);
    out += lineEnd;
  }
  return out;
}

std::string subtitleBytes(const SrtDict& subtitles, Format format, std::string_view lineEnd) {
  switch (format) {
    case Format::Vtt: return vttBytes(subtitles, lineEnd);
    case Format::Txt: return txtBytes(subtitles, lineEnd);
    case Format::Srt: break;
  }
  return srtBytes(subtitles, lineEnd);
}

}  // namespace draftsrt

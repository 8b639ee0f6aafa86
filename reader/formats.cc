#include "reader/formats.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "reader/srt.h"
#include "reader/timeline.h"
#include "reader/wrap.h"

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

// U+2060 WORD JOINER: no width, no line break, skipped by libass.
constexpr std::string_view kWordJoiner = "\xE2\x81\xA0";

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The lines of text (split at CR LF, LF and lone CRs) that hold more than
// spaces and tabs, without the spaces and tabs at the start of the first and
// the end of the last.
std::vector<std::string_view> keptLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t stop = text.find_first_of("\r\n", from);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view line = text.substr(from, stop - from);
    if (!blank(line)) lines.push_back(line);
    if (stop == text.size()) break;
    from = stop + (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n' ? 2 : 1);
  }
  if (!lines.empty()) {
    lines.front().remove_prefix(lines.front().find_first_not_of(" \t"));
    lines.back().remove_suffix(lines.back().size() - 1 - lines.back().find_last_not_of(" \t"));
  }
  return lines;
}

// Each entry's time line as milliseconds, in map order.
struct Timed {
  Span span;
  const std::string* text;
};

std::vector<Timed> timedEntries(const SrtDict& subtitles) {
  std::vector<Timed> entries;
  entries.reserve(subtitles.size());
  for (const auto& [timeLine, text] : subtitles) entries.push_back({parseTimeLine(timeLine), &text});
  return entries;
}

std::int64_t centiseconds(std::int64_t ms) { return ms / 10 + (ms % 10 >= 5 ? 1 : 0); }

void appendNumber(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width)) out.append(width - digits.size(), '0');
  out += digits;
}

// H:MM:SS.cc
void appendAssStamp(std::string& out, std::int64_t cs) {
  appendNumber(out, cs / 360000, 1);
  out += ':';
  appendNumber(out, cs / 6000 % 60, 2);
  out += ':';
  appendNumber(out, cs / 100 % 60, 2);
  out += '.';
  appendNumber(out, cs % 100, 2);
}

// [mm:ss.xx]
void appendLrcStamp(std::string& out, std::int64_t cs) {
  out += '[';
  appendNumber(out, cs / 6000, 2);
  out += ':';
  appendNumber(out, cs / 100 % 60, 2);
  out += '.';
  appendNumber(out, cs % 100, 2);
  out += ']';
}

// The text of a Dialogue line, its lines wrapped to room at fontSize and
// written to show as typed (see assBytes).
class AssText {
 public:
  AssText(std::string& out, std::int64_t room, std::int64_t fontSize) : out_(out), room_(room), fontSize_(fontSize) {}

  void append(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::string_view kept : keptLines(text))
      for (std::string_view line : wrapLine(kept, room_, fontSize_)) lines.push_back(line);
    // Where the last '}' of the whole text stands, as (line, offset).
    std::size_t closeLine = std::string_view::npos, closeAt = 0;
    for (std::size_t l = 0; l < lines.size(); ++l)
      if (std::size_t at = lines[l].rfind('}'); at != std::string_view::npos) closeLine = l, closeAt = at;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) emit("\\N");
      std::string_view line = lines[l];
      for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
          emit("\\");
          afterBackslash_ = true;
        } else if (c == '{') {
          bool closed = closeLine != std::string_view::npos && (l < closeLine || (l == closeLine && i < closeAt));
          emit(closed ? "\\{" : "{");
        } else {
          emit(std::string_view(&line[i], 1));
        }
      }
    }
  }

 private:
  void emit(std::string_view piece) {
    // A backslash the text holds must not start an escape with what follows.
    if (afterBackslash_ && std::string_view("Nnh{}").find(piece.front()) != std::string_view::npos) out_ += kWordJoiner;
    afterBackslash_ = false;
    // Nor may "{\" stand anywhere: it opens an override block to ffmpeg.
    if (piece.front() == '\\' && !out_.empty() && out_.back() == '{') out_ += kWordJoiner;
    out_ += piece;
  }

  std::string& out_;
  std::int64_t room_, fontSize_;
  bool afterBackslash_ = false;
};

// The style's sizes, at a shorter side of 1080 pixels.
constexpr std::int64_t kFontSize = 60, kMarginSide = 40, kMarginBottom = 50;

// value, given for a shorter side of 1080, for a canvas whose shorter side
// is shorter, rounded to the nearest (a half upwards).
std::int64_t scaled(std::int64_t value, std::int64_t shorter) { return (value * shorter + 540) / 1080; }

bool usable(const Canvas& canvas) {
  constexpr std::int64_t kLargest = 2147483647;  // what libass reads
  return canvas.width > 0 && canvas.height > 0 && canvas.width <= kLargest && canvas.height <= kLargest;
}

}  // namespace

std::optional<Format> formatNamed(std::string_view name) {
  if (name == "srt") return Format::Srt;
  if (name == "vtt") return Format::Vtt;
  if (name == "txt") return Format::Txt;
  if (name == "ass") return Format::Ass;
  if (name == "lrc") return Format::Lrc;
  return std::nullopt;
}

std::string_view extension(Format format) {
  switch (format) {
    case Format::Vtt: return ".vtt";
    case Format::Txt: return ".txt";
    case Format::Ass: return ".ass";
    case Format::Lrc: return ".lrc";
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

std::string_view assFont(std::string_view conversion) {
  for (std::string_view traditional : {"s2t", "s2tw", "s2twp", "s2hk", "t2tw", "t2hk"})
    if (conversion == traditional) return "Microsoft JhengHei";
  return "Microsoft YaHei";
}

std::string assBytes(const SrtDict& subtitles, std::string_view lineEnd, std::optional<Canvas> canvas,
                     std::string_view conversion) {
  Canvas size = canvas && usable(*canvas) ? *canvas : Canvas{};
  std::int64_t shorter = std::min(size.width, size.height);
  std::int64_t fontSize = std::max<std::int64_t>(1, scaled(kFontSize, shorter));
  std::int64_t side = scaled(kMarginSide, shorter), bottom = scaled(kMarginBottom, shorter);
  std::string out(kByteOrderMark);
  auto line = [&](std::string_view text) {
    out += text;
    out += lineEnd;
  };
  line("[Script Info]");
  line("ScriptType: v4.00+");
  line("PlayResX: " + std::to_string(size.width));
  line("PlayResY: " + std::to_string(size.height));
  line("WrapStyle: 0");
  line("ScaledBorderAndShadow: yes");
  line("");
  line("[V4+ Styles]");
  line("Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
       "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
       "MarginR, MarginV, Encoding");
  line("Style: Default," + std::string(assFont(conversion)) + "," + std::to_string(fontSize) +
       ",&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,3,0,2," + std::to_string(side) + "," +
       std::to_string(side) + "," + std::to_string(bottom) + ",1");
  line("");
  line("[Events]");
  line("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text");
  std::int64_t room = size.width - 2 * side;
  for (const Timed& entry : timedEntries(subtitles)) {
    std::int64_t start = centiseconds(entry.span.startMs);
    std::int64_t end = std::max(start, centiseconds(entry.span.endMs));
    out += "Dialogue: 0,";
    appendAssStamp(out, start);
    out += ',';
    appendAssStamp(out, end);
    out += ",Default,,0,0,0,,";
    AssText(out, room, fontSize).append(*entry.text);
    out += lineEnd;
  }
  return out;
}

std::string lrcBytes(const SrtDict& subtitles, std::string_view lineEnd) {
  std::vector<Timed> entries = timedEntries(subtitles);
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    appendLrcStamp(out, centiseconds(entries[i].span.startMs));
    std::vector<std::string_view> lines = keptLines(*entries[i].text);
    if (!lines.empty() && lines.front().front() == '[') out += kWordJoiner;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) out += ' ';
      out += lines[l];
    }
    out += lineEnd;
    std::int64_t end = centiseconds(entries[i].span.endMs);
    if (i + 1 == entries.size() || centiseconds(entries[i + 1].span.startMs) > end) {
      appendLrcStamp(out, end);
      out += lineEnd;
    }
  }
  return out;
}

std::string subtitleBytes(const SrtDict& subtitles, Format format, std::string_view lineEnd) {
  switch (format) {
    case Format::Vtt: return vttBytes(subtitles, lineEnd);
    case Format::Txt: return txtBytes(subtitles, lineEnd);
    case Format::Ass: return assBytes(subtitles, lineEnd);
    case Format::Lrc: return lrcBytes(subtitles, lineEnd);
    case Format::Srt: break;
  }
  return srtBytes(subtitles, lineEnd);
}

std::string subtitleBytes(const SrtDict& subtitles, Format format, std::string_view lineEnd, const FileOptions& options,
                          std::optional<Canvas> canvas, std::string_view conversion) {
  auto bytesOf = [&](const SrtDict& map) {
    return format == Format::Ass ? assBytes(map, lineEnd, canvas, conversion)
                                 : subtitleBytes(map, format, lineEnd);
  };
  std::string bytes = options.offsetMs == 0 ? bytesOf(subtitles) : bytesOf(shifted(subtitles, options.offsetMs));
  bool mark = options.byteOrderMark && format != Format::Ass && format != Format::Lrc;
  return mark ? std::string(kByteOrderMark) + bytes : bytes;
}

SrtDict shifted(const SrtDict& subtitles, std::int64_t offsetMs) {
  if (offsetMs == 0) return subtitles;
  std::vector<Timed> moved;
  moved.reserve(subtitles.size());
  for (const auto& [line, text] : subtitles) {
    Span span = parseTimeLine(line);
    if (__builtin_add_overflow(span.startMs, offsetMs, &span.startMs) ||
        __builtin_add_overflow(span.endMs, offsetMs, &span.endMs))
      throw std::range_error("the time line " + line + " moved by the offset does not fit in 64 bits");
    if (span.endMs <= 0) continue;
    if (span.startMs < 0) span.startMs = 0;
    moved.push_back({span, &text});
  }
  // Entries cut to start at 0 may now start before ones that ended later.
  std::stable_sort(moved.begin(), moved.end(), [](const Timed& a, const Timed& b) {
    return a.span.startMs != b.span.startMs ? a.span.startMs < b.span.startMs : a.span.endMs < b.span.endMs;
  });
  SrtDict out;
  out.reserve(moved.size());
  for (const Timed& entry : moved) {
    std::string key = timeLine(entry.span);
    if (const std::string* earlier = out.find(key))
      out.assign(key, *earlier + "\n" + *entry.text);
    else
      out.assign(std::move(key), *entry.text);
  }
  return out;
}

std::optional<std::int64_t> offsetMilliseconds(std::string_view seconds) {
  constexpr std::int64_t kMaxSeconds = 1000000000000;
  std::string_view s = seconds;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::int64_t whole = 0;
  std::size_t n = 0;
  for (; n < s.size() && s[n] >= '0' && s[n] <= '9'; ++n) {
    whole = whole * 10 + (s[n] - '0');
    if (whole > kMaxSeconds) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  s.remove_prefix(n);
  std::int64_t ms = 0;
  if (!s.empty()) {
    if (s.front() != '.' || s.size() < 2 || s.size() > 4) return std::nullopt;
    for (std::size_t i = 1; i < 4; ++i) {
      char c = i < s.size() ? s[i] : '0';
      if (c < '0' || c > '9') return std::nullopt;
      ms = ms * 10 + (c - '0');
    }
  }
  ms += whole * 1000;
  if (ms > kMaxSeconds * 1000) return std::nullopt;
  return negative ? -ms : ms;
}

}  // namespace draftsrt

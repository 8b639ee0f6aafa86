// SRT time lines from a segment's time range in microseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace draftsrt {

// A time in microseconds as the draft holds it: a JSON integer or a
// fractional number.
using Microseconds = std::variant<std::int64_t, double>;

struct TimeRange {
  Microseconds start;
  Microseconds duration;
};

// "HH:MM:SS,mmm --> HH:MM:SS,mmm" for the range's start and its end (start
// plus duration, added exactly before any rounding; a fractional number counts
// as the shortest decimal that reads back as it, the number the draft wrote).
// Each stamp is rounded once to the nearest millisecond, an exact half to the
// even neighbour, and a negative stamp is shown as 00:00:00,000. Throws
// std::range_error when the end does not fit in 64 bits, or when a fractional
// time has more decimal places than an exact fraction holds.
std::string timeLine(const TimeRange& range);

// The two stamps of timeLine(range) as whole milliseconds, each >= 0.
struct Span {
  std::int64_t startMs;
  std::int64_t endMs;
};
Span spanMilliseconds(const TimeRange& range);

// A time line for two whole numbers of milliseconds (>= 0).
std::string timeLine(Span span);

// One stamp of a time line for a whole number of milliseconds (>= 0).
void appendStamp(std::string& out, std::int64_t milliseconds);

// The two stamps of a time line as timeLine writes it ("HH:MM:SS,mmm -->
// HH:MM:SS,mmm", two or more hour digits). Throws std::invalid_argument,
// naming the line, for anything else.
Span parseTimeLine(std::string_view line);

}  // namespace draftsrt

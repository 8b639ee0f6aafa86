#include "reader/timeline.h"

#include <stdexcept>

#include "reader/fraction.h"

namespace draftsrt {

namespace {

void appendDigits(std::string& out, std::uint64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

void appendStamp(std::string& out, std::int64_t milliseconds) {
  auto t = static_cast<std::uint64_t>(milliseconds);
  appendDigits(out, t / 3600000, 2);
  out += ':';
  appendDigits(out, t / 60000 % 60, 2);
  out += ':';
  appendDigits(out, t / 1000 % 60, 2);
  out += ',';
  appendDigits(out, t % 1000, 3);
}

Span spanMilliseconds(const TimeRange& range) {
  const auto* startInt = std::get_if<std::int64_t>(&range.start);
  const auto* durationInt = std::get_if<std::int64_t>(&range.duration);
  if (startInt != nullptr && durationInt != nullptr) {
    std::int64_t end;
    if (__builtin_add_overflow(*startInt, *durationInt, &end))
      throw std::range_error("start + duration does not fit in 64 bits");
    return {Fraction(*startInt).roundedMilliseconds(), Fraction(end).roundedMilliseconds()};
  }
  Fraction start, end;
  try {
    start = Fraction::of(range.start);
    end = start + Fraction::of(range.duration);
  } catch (const FractionOverflow&) {
    throw std::range_error("the time cannot be computed exactly: as a fraction of microseconds it needs more than " +
                           std::to_string(Fraction::kBits) + " bits");
  }
  try {
    return {start.roundedMilliseconds(), end.roundedMilliseconds()};
  } catch (const FractionOverflow&) {
    throw std::range_error("the time does not fit in 64 bits");
  }
}

std::string timeLine(Span span) {
  std::string line;
  line.reserve(29);
  appendStamp(line, span.startMs);
  line += " --> ";
  appendStamp(line, span.endMs);
  return line;
}

std::string timeLine(const TimeRange& range) { return timeLine(spanMilliseconds(range)); }

}  // namespace draftsrt

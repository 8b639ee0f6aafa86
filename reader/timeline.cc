#include "reader/timeline.h"

#include <cmath>
#include <stdexcept>

namespace draftsrt {

namespace {

std::int64_t roundedMilliseconds(std::int64_t micros) {
  if (micros < 0) return 0;
  std::int64_t q = micros / 1000;
  std::int64_t r = micros % 1000;
  if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
  return q;
}

std::int64_t roundedMilliseconds(double micros) {
  // nearbyint rounds an exact half to even in the default rounding mode.
  double ms = std::nearbyint(micros / 1000.0);
  if (std::isnan(ms) || ms >= 9223372036854775807.0)
    throw std::range_error("the time does not fit in 64 bits");
  if (ms <= 0) return 0;
  return static_cast<std::int64_t>(ms);
}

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
  std::int64_t startMs, endMs;
  const auto* startInt = std::get_if<std::int64_t>(&range.start);
  const auto* durationInt = std::get_if<std::int64_t>(&range.duration);
  if (startInt != nullptr && durationInt != nullptr) {
    std::int64_t end;
    if (__builtin_add_overflow(*startInt, *durationInt, &end))
      throw std::range_error("start + duration does not fit in 64 bits");
    startMs = roundedMilliseconds(*startInt);
    endMs = roundedMilliseconds(end);
  } else {
    auto asDouble = [](const Microseconds& m) {
      return std::visit([](auto v) { return static_cast<double>(v); }, m);
    };
    double start = asDouble(range.start);
    double end = start + asDouble(range.duration);
    startMs = startInt != nullptr ? roundedMilliseconds(*startInt) : roundedMilliseconds(start);
    endMs = roundedMilliseconds(end);
  }
  return {startMs, endMs};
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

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
    return {roundedMilliseconds(*startInt), roundedMilliseconds(end)};
  }
  Fraction start = Fraction::of(range.start);
  Fraction end = start + Fraction::of(range.duration);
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

namespace {

// Reads `width` digits (at least `width` when width is negative) at the
// front of text into value; false when they are not there or overflow.
bool takeDigits(std::string_view& text, int width, std::int64_t& value) {
  std::size_t n = 0;
  std::size_t wanted = static_cast<std::size_t>(width < 0 ? -width : width);
  value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9' && (width < 0 || n < wanted)) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, text[n] - '0', &value)) return false;
    ++n;
  }
  if (n < wanted) return false;
  text.remove_prefix(n);
  return true;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool takeStamp(std::string_view& text, std::int64_t& ms) {
  std::int64_t h, m, s, f;
  if (!takeDigits(text, -2, h) || !takeChar(text, ':') || !takeDigits(text, 2, m) || m > 59 || !takeChar(text, ':') ||
      !takeDigits(text, 2, s) || s > 59 || !takeChar(text, ',') || !takeDigits(text, 3, f))
    return false;
  return !__builtin_mul_overflow(h, 3600000, &ms) && !__builtin_add_overflow(ms, m * 60000 + s * 1000 + f, &ms);
}

}  // namespace

Span parseTimeLine(std::string_view line) {
  std::string_view rest = line;
  Span span{};
  constexpr std::string_view arrow = " --> ";
  bool ok = takeStamp(rest, span.startMs) && rest.substr(0, arrow.size()) == arrow;
  if (ok) {
    rest.remove_prefix(arrow.size());
    ok = takeStamp(rest, span.endMs) && rest.empty();
  }
  if (!ok) throw std::invalid_argument("not a time line: \"" + std::string(line) + "\"");
  return span;
}

}  // namespace draftsrt

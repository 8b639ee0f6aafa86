#include "reader/fraction.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace draftsrt {

namespace {

using Int = Fraction::Int;
using UInt = unsigned __int128;

UInt magnitude(Int v) { return v < 0 ? UInt(0) - UInt(v) : UInt(v); }

Int gcd(Int a, Int b) {
  UInt x = magnitude(a), y = magnitude(b);
  while (y != 0) {
    UInt t = x % y;
    x = y;
    y = t;
  }
  if (x > UInt(std::numeric_limits<Int>::max())) throw FractionOverflow{};
  return Int(x);
}

Int mul(Int a, Int b) {
  Int r;
  if (__builtin_mul_overflow(a, b, &r)) throw FractionOverflow{};
  return r;
}

Int add(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r)) throw FractionOverflow{};
  return r;
}

constexpr Int kMin = Int(UInt(1) << Fraction::kBits);

}  // namespace

Fraction Fraction::make(Int n, Int d) {
  if (n == kMin || d == kMin) throw FractionOverflow{};
  if (d < 0) {
    n = -n;
    d = -d;
  }
  Fraction f;
  Int g = gcd(n, d);
  f.n_ = g > 1 ? n / g : n;
  f.d_ = g > 1 ? d / g : d;
  return f;
}

Fraction Fraction::of(double value) {
  if (!std::isfinite(value)) throw FractionOverflow{};
  if (value == 0) return Fraction();
  // The shortest round-trip form, as d.ddd…e±x: at most 17 digits.
  char text[32];
  auto [last, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  if (error != std::errc()) throw FractionOverflow{};
  const char* p = text;
  bool negative = *p == '-';
  if (negative) ++p;
  std::int64_t digits = 0;
  int places = 0;  // digits after the point
  bool point = false;
  for (; p != last && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + (*p - '0');
    if (point) ++places;
  }
  int exponent = 0;
  if (p != last) std::from_chars(p + 1 + (p[1] == '+'), last, exponent);
  exponent -= places;
  Int n = negative ? -Int(digits) : Int(digits);
  Int d = 1;
  for (; exponent > 0; --exponent) n = mul(n, 10);
  for (; exponent < 0; ++exponent) d = mul(d, 10);
  return make(n, d);
}

Fraction Fraction::of(const Microseconds& value) {
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return Fraction(*whole);
  return of(std::get<double>(value));
}

Fraction operator+(const Fraction& a, const Fraction& b) {
  Int g = gcd(a.d_, b.d_);
  Int n = add(mul(a.n_, b.d_ / g), mul(b.n_, a.d_ / g));
  return Fraction::make(n, mul(a.d_, b.d_ / g));
}

Fraction operator-(const Fraction& a, const Fraction& b) {
  Fraction negated = b;
  if (negated.n_ == kMin) throw FractionOverflow{};
  negated.n_ = -negated.n_;
  return a + negated;
}

Fraction operator*(const Fraction& a, const Fraction& b) {
  Int g1 = gcd(a.n_, b.d_), g2 = gcd(b.n_, a.d_);
  if (g1 == 0) g1 = 1;
  if (g2 == 0) g2 = 1;
  return Fraction::make(mul(a.n_ / g1, b.n_ / g2), mul(a.d_ / g2, b.d_ / g1));
}

Fraction operator/(const Fraction& a, const Fraction& b) {
  Fraction reciprocal = Fraction::make(b.d_, b.n_);
  return a * reciprocal;
}

bool operator<(const Fraction& a, const Fraction& b) { return (a - b).n_ < 0; }

std::int64_t Fraction::roundedMilliseconds() const {
  if (n_ <= 0) return 0;
  // Whole microseconds, as most times are, in 64 bits.
  if (d_ == 1 && n_ <= std::numeric_limits<std::int64_t>::max()) {
    auto micros = static_cast<std::int64_t>(n_);
    std::int64_t q = micros / 1000, r = micros % 1000;
    if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
    return q;
  }
  Int d = mul(d_, 1000);
  Int q = n_ / d;
  Int r = n_ % d;
  if (r > d - r || (r == d - r && (q & 1) != 0)) ++q;
  if (q > std::numeric_limits<std::int64_t>::max()) throw FractionOverflow{};
  return static_cast<std::int64_t>(q);
}

}  // namespace draftsrt

#include "reader/fraction.h"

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

constexpr Int kMin = Int(UInt(1) << 127);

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
  int exponent = 0;
  double mantissa = std::frexp(value, &exponent);
  // value = m * 2^e with m a whole number below 2^53.
  auto m = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
  int e = exponent - 53;
  while (e < 0 && (m & 1) == 0) {
    m /= 2;
    ++e;
  }
  if (e >= 0) {
    if (e > 126 - 53) throw FractionOverflow{};
    return make(Int(m) * (Int(1) << e), 1);
  }
  if (-e > 126) throw FractionOverflow{};
  return make(Int(m), Int(1) << -e);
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
  Int d = mul(d_, 1000);
  Int q = n_ / d;
  Int r = n_ % d;
  if (r > d - r || (r == d - r && (q & 1) != 0)) ++q;
  if (q > std::numeric_limits<std::int64_t>::max()) throw FractionOverflow{};
  return static_cast<std::int64_t>(q);
}

}  // namespace draftsrt

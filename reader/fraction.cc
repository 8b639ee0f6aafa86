#include "reader/fraction.h"

#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace draftsrt {

using boost::multiprecision::cpp_int;

// A value past 128 bits. It is not kept in lowest terms: a common divisor
// costs far more than the products that the mapping of a time needs, and
// without it a result takes as many bits as its operands together, no more.
struct Fraction::Big {
  cpp_int n;
  cpp_int d;  // > 0
};

namespace {

using Int = __int128;
using UInt = unsigned __int128;

constexpr Int kMax = Int(~UInt(0) >> 1);

UInt magnitude(Int v) { return v < 0 ? UInt(0) - UInt(v) : UInt(v); }

Int gcd(Int a, Int b) {
  UInt x = magnitude(a), y = magnitude(b);
  while (y != 0) {
    UInt t = x % y;
    x = y;
    y = t;
  }
  return Int(x);  // a and b are never the most negative value: no overflow
}

// The operations on 128-bit integers give nothing when a result does not fit
// in 127 bits and a sign.
std::optional<Int> mul(Int a, Int b) {
  Int r;
  if (__builtin_mul_overflow(a, b, &r) || r == -kMax - 1) return std::nullopt;
  return r;
}

std::optional<Int> add(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r) || r == -kMax - 1) return std::nullopt;
  return r;
}

// Whether v fits in 127 bits and a sign.
bool fitsSmall(const cpp_int& v) {
  using Limb = boost::multiprecision::limb_type;
  std::size_t limbs = v.backend().size();
  Limb top = v.backend().limbs()[limbs - 1];
  return (limbs - 1) * std::numeric_limits<Limb>::digits + std::bit_width(top) <= 127;
}

cpp_int powerOfTen(int exponent) { return boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(exponent)); }

std::size_t intBytes(const cpp_int& v) { return v.backend().size() * sizeof(boost::multiprecision::limb_type); }

}  // namespace

// Builds fractions in either form and reads them back.
struct FractionAccess {
  using Big = Fraction::Big;

  // n / d with d > 0 and in lowest terms, both in 127 bits.
  static Fraction small(Int n, Int d) {
    Fraction f;
    f.n_ = n;
    f.d_ = d;
    return f;
  }

  // n / d in lowest terms with d > 0, from any n and d != 0 in 127 bits.
  static Fraction make(Int n, Int d) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    Int g = gcd(n, d);
    if (g > 1) {
      n /= g;
      d /= g;
    }
    return small(n, d);
  }

  // n / d, d != 0, in the small form where it fits.
  static Fraction of(cpp_int n, cpp_int d) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    if (fitsSmall(n) && fitsSmall(d)) return make(n.convert_to<Int>(), d.convert_to<Int>());
    Fraction f;
    f.big_ = std::make_shared<const Big>(Big{std::move(n), std::move(d)});
    return f;
  }

  // The parts of f, in scratch when f is small.
  static const Big& parts(const Fraction& f, Big& scratch) {
    if (f.big_) return *f.big_;
    scratch.n = f.n_;
    scratch.d = f.d_;
    return scratch;
  }

  static bool bothSmall(const Fraction& a, const Fraction& b) { return !a.big_ && !b.big_; }
  static Int n(const Fraction& f) { return f.n_; }
  static Int d(const Fraction& f) { return f.d_; }

  static std::optional<Fraction> sum(Int an, Int ad, Int bn, Int bd) {
    Int g = gcd(ad, bd);
    auto left = mul(an, bd / g), right = mul(bn, ad / g), d = mul(ad, bd / g);
    if (!left || !right || !d) return std::nullopt;
    auto n = add(*left, *right);
    if (!n) return std::nullopt;
    return make(*n, *d);
  }

  static std::optional<Fraction> product(Int an, Int ad, Int bn, Int bd) {
    Int g1 = gcd(an, bd), g2 = gcd(bn, ad);
    if (g1 == 0) g1 = 1;
    if (g2 == 0) g2 = 1;
    auto n = mul(an / g1, bn / g2), d = mul(ad / g2, bd / g1);
    if (!n || !d) return std::nullopt;
    return make(*n, *d);
  }

  static Fraction bigSum(const Fraction& a, const Fraction& b, int sign) {
    Big sa, sb;
    const Big& x = parts(a, sa);
    const Big& y = parts(b, sb);
    if (x.d == y.d) return of(sign > 0 ? cpp_int(x.n + y.n) : cpp_int(x.n - y.n), x.d);
    cpp_int left = x.n * y.d, right = y.n * x.d;
    return of(sign > 0 ? cpp_int(left + right) : cpp_int(left - right), x.d * y.d);
  }

  static Fraction bigProduct(const Fraction& a, const Fraction& b, bool divide) {
    Big sa, sb;
    const Big& x = parts(a, sa);
    const Big& y = parts(b, sb);
    if (divide) return of(x.n * y.d, x.d * y.n);
    return of(x.n * y.n, x.d * y.d);
  }

  // The sign of a - b.
  static int compare(const Fraction& a, const Fraction& b) {
    Big sa, sb;
    const Big& x = parts(a, sa);
    const Big& y = parts(b, sb);
    return cpp_int(x.n * y.d).compare(cpp_int(y.n * x.d));
  }

  static std::size_t bytes(const Fraction& f) {
    return f.big_ ? sizeof(Fraction::Big) + intBytes(f.big_->n) + intBytes(f.big_->d) : 0;
  }
};

namespace {
using A = FractionAccess;
}  // namespace

Fraction operator+(const Fraction& a, const Fraction& b) {
  if (A::bothSmall(a, b))
    if (auto r = A::sum(A::n(a), A::d(a), A::n(b), A::d(b))) return *r;
  return A::bigSum(a, b, 1);
}

Fraction operator-(const Fraction& a, const Fraction& b) {
  // A small numerator is never the most negative value, so it negates.
  if (A::bothSmall(a, b))
    if (auto r = A::sum(A::n(a), A::d(a), -A::n(b), A::d(b))) return *r;
  return A::bigSum(a, b, -1);
}

Fraction operator*(const Fraction& a, const Fraction& b) {
  if (A::bothSmall(a, b))
    if (auto r = A::product(A::n(a), A::d(a), A::n(b), A::d(b))) return *r;
  return A::bigProduct(a, b, false);
}

Fraction operator/(const Fraction& a, const Fraction& b) {
  if (A::bothSmall(a, b)) {
    Int bn = A::n(b), bd = A::d(b);
    if (bn < 0) {
      bn = -bn;
      bd = -bd;
    }
    if (auto r = A::product(A::n(a), A::d(a), bd, bn)) return *r;
  }
  return A::bigProduct(a, b, true);
}

bool operator==(const Fraction& a, const Fraction& b) {
  if (A::bothSmall(a, b)) return A::n(a) == A::n(b) && A::d(a) == A::d(b);
  return A::compare(a, b) == 0;
}

bool operator<(const Fraction& a, const Fraction& b) {
  if (A::bothSmall(a, b)) {
    if (A::d(a) == A::d(b)) return A::n(a) < A::n(b);
    auto left = mul(A::n(a), A::d(b)), right = mul(A::n(b), A::d(a));
    if (left && right) return *left < *right;
  }
  return A::compare(a, b) < 0;
}

Fraction Fraction::of(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a time or a speed that is not a finite number");
  if (value == 0) return Fraction();
  // The shortest round-trip form, as d.ddd…e±x: at most 17 digits.
  char text[32];
  auto [last, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  if (error != std::errc()) throw std::invalid_argument("a number that cannot be written as a decimal");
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
  if (negative) digits = -digits;
  // 10^38 is the largest power of ten in 127 bits.
  if (exponent >= -38 && exponent <= 38) {
    Int n = digits, d = 1;
    bool fits = true;
    for (int e = exponent; e > 0 && fits; --e) {
      auto scaled = mul(n, 10);
      fits = scaled.has_value();
      if (fits) n = *scaled;
    }
    for (int e = exponent; e < 0; ++e) d *= 10;
    if (fits) return FractionAccess::make(n, d);
  }
  if (exponent >= 0) return FractionAccess::of(cpp_int(digits) * powerOfTen(exponent), cpp_int(1));
  return FractionAccess::of(cpp_int(digits), powerOfTen(-exponent));
}

Fraction Fraction::of(const Microseconds& value) {
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return Fraction(*whole);
  return of(std::get<double>(value));
}

std::int64_t roundedMilliseconds(std::int64_t micros) {
  if (micros <= 0) return 0;
  std::int64_t q = micros / 1000, r = micros % 1000;
  if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
  return q;
}

std::int64_t Fraction::roundedMilliseconds() const {
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  if (!big_) {
    if (n_ <= 0) return 0;
    // Whole microseconds, as most times are, in 64 bits.
    if (d_ == 1 && n_ <= most) return draftsrt::roundedMilliseconds(static_cast<std::int64_t>(n_));
    if (auto d = mul(d_, 1000)) {
      Int q = n_ / *d;
      Int r = n_ % *d;
      if (r > *d - r || (r == *d - r && (q & 1) != 0)) ++q;
      if (q > most) throw FractionOverflow{};
      return static_cast<std::int64_t>(q);
    }
  }
  FractionAccess::Big scratch;
  const FractionAccess::Big& value = FractionAccess::parts(*this, scratch);
  if (value.n <= 0) return 0;
  cpp_int scaled = value.d * 1000;
  cpp_int q, r;
  boost::multiprecision::divide_qr(value.n, scaled, q, r);
  // More than half rounds up, an exact half to the even neighbour.
  cpp_int twice = r * 2;
  if (twice > scaled || (twice == scaled && bit_test(q, 0))) ++q;
  if (q > most) throw FractionOverflow{};
  return static_cast<std::int64_t>(q);
}

std::size_t Fraction::bytes() const { return FractionAccess::bytes(*this); }

std::ostream& operator<<(std::ostream& out, const Fraction& f) {
  FractionAccess::Big scratch;
  const FractionAccess::Big& value = FractionAccess::parts(f, scratch);
  cpp_int g = gcd(value.n, value.d);
  out << cpp_int(value.n / g);
  if (value.d != g) out << '/' << cpp_int(value.d / g);
  return out;
}

}  // namespace draftsrt

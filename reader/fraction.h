// Exact fractions of microseconds, for times that pass through the speed and
// offsets of compound clips before they are rounded to milliseconds, and the
// one rounding of every time to milliseconds.
#pragma once

#include <cstdint>

#include "reader/timeline.h"

namespace draftsrt {

// Thrown when a fraction's numerator or denominator does not fit in
// Fraction::kBits bits.
struct FractionOverflow {};

class Fraction {
 public:
  using Int = __int128;
  // The most bits a numerator or a denominator may take, its sign aside.
  static constexpr int kBits = 127;

  Fraction() = default;
  explicit Fraction(Int whole) : n_(whole) {}
  // A number as the draft writes it: the shortest decimal that reads back as
  // value (1.1 is 11/10, not the binary fraction nearest to it). Throws
  // FractionOverflow when that decimal's fraction does not fit, as for 1e-300.
  static Fraction of(double value);
  static Fraction of(const Microseconds& value);

  friend Fraction operator+(const Fraction& a, const Fraction& b);
  friend Fraction operator-(const Fraction& a, const Fraction& b);
  friend Fraction operator*(const Fraction& a, const Fraction& b);
  // b must not be 0.
  friend Fraction operator/(const Fraction& a, const Fraction& b);
  friend bool operator==(const Fraction& a, const Fraction& b) { return a.n_ == b.n_ && a.d_ == b.d_; }
  friend bool operator<(const Fraction& a, const Fraction& b);
  friend bool operator<=(const Fraction& a, const Fraction& b) { return !(b < a); }

  // The value / 1000 rounded to whole milliseconds, an exact half to the
  // even neighbour; a negative value gives 0. Throws FractionOverflow when
  // the milliseconds do not fit in 64 bits. Every time line's stamps, of the
  // document's segments and of compound clips' subtitles, are rounded here.
  std::int64_t roundedMilliseconds() const;

 private:
  static Fraction make(Int n, Int d);
  Int n_ = 0;
  Int d_ = 1;  // > 0, and shares no factor with n_
};

}  // namespace draftsrt

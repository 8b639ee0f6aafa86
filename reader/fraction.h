// Exact fractions of microseconds, for times that pass through the speed and
// offsets of compound clips before they are rounded to milliseconds.
#pragma once

#include <cstdint>

#include "reader/timeline.h"

namespace draftsrt {

// Thrown when a fraction's numerator or denominator does not fit in 127 bits.
struct FractionOverflow {};

class Fraction {
 public:
  using Int = __int128;

  Fraction() = default;
  explicit Fraction(std::int64_t whole) : n_(whole) {}
  // The exact value of a finite number; throws FractionOverflow when its
  // binary fraction does not fit.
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
  // the milliseconds do not fit in 64 bits.
  std::int64_t roundedMilliseconds() const;

 private:
  static Fraction make(Int n, Int d);
  Int n_ = 0;
  Int d_ = 1;  // > 0, and shares no factor with n_
};

}  // namespace draftsrt

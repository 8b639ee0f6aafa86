// Exact fractions of microseconds, for times that pass through the speed and
// offsets of compound clips before they are rounded to milliseconds, and the
// one rounding of every time to milliseconds. Numerators and denominators
// take as many bits as they need: the nesting limit of compound clips and
// their budget bound how large they grow. Those that fit in 127 bits, as
// nearly all do, are computed in 128-bit integers; larger ones with Boost's
// rationals of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "reader/timeline.h"

namespace draftsrt {

// Thrown when a rounded time does not fit in 64 bits.
struct FractionOverflow {};

struct FractionAccess;

class Fraction {
 public:
  Fraction() = default;
  explicit Fraction(std::int64_t whole) : n_(whole) {}
  explicit Fraction(std::uint64_t whole) : n_(whole) {}
  // A number as the draft writes it: the shortest decimal that reads back as
  // value (1.1 is 11/10, not the binary fraction nearest to it; 1e-300 is
  // 1/10^300). value must be finite.
  static Fraction of(double value);
  static Fraction of(const Microseconds& value);

  friend Fraction operator+(const Fraction& a, const Fraction& b);
  friend Fraction operator-(const Fraction& a, const Fraction& b);
  friend Fraction operator*(const Fraction& a, const Fraction& b);
  // b must not be 0.
  friend Fraction operator/(const Fraction& a, const Fraction& b);
  friend bool operator==(const Fraction& a, const Fraction& b);
  friend bool operator<(const Fraction& a, const Fraction& b);
  friend bool operator<=(const Fraction& a, const Fraction& b) { return !(b < a); }

  // The value / 1000 rounded to whole milliseconds, an exact half to the
  // even neighbour; a negative value gives 0. Throws FractionOverflow when
  // the milliseconds do not fit in 64 bits. Every time line's stamps, of the
  // document's segments and of compound clips' subtitles, are rounded here.
  std::int64_t roundedMilliseconds() const;

  // About what the numerator and the denominator take in memory beyond the
  // Fraction itself, in bytes: 0 in the 128-bit form. Arithmetic on them
  // costs about the square of their machine words.
  std::size_t bytes() const;

  // Whether the value is held in 128-bit integers.
  bool small() const noexcept { return big_ == nullptr; }

  // Writes n/d in lowest terms (n alone when d is 1).
  friend std::ostream& operator<<(std::ostream& out, const Fraction& f);

 private:
  friend struct FractionAccess;
  struct Big;
  using Int = __int128;
  // A value is small exactly when its numerator and denominator, in lowest
  // terms, fit in 127 bits and a sign, so that equal values look alike.
  Int n_ = 0;
  Int d_ = 1;  // > 0, and shares no factor with n_
  std::shared_ptr<const Big> big_;
};

// Rounds whole microseconds as Fraction::roundedMilliseconds does, in 64 bits.
std::int64_t roundedMilliseconds(std::int64_t micros);

}  // namespace draftsrt

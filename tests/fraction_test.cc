// Exact fractions in both of their forms, 128-bit and of any size, against
// rationals computed apart from them.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "reader/fraction.h"

namespace draftsrt {
namespace {

using boost::multiprecision::cpp_int;
using boost::multiprecision::cpp_rational;

std::string text(const Fraction& f) {
  std::ostringstream out;
  out << f;
  return out.str();
}

std::string text(const cpp_rational& r) {
  std::ostringstream out;
  out << numerator(r);
  if (denominator(r) != 1) out << '/' << denominator(r);
  return out.str();
}

// A decimal as written (digits, a point, an exponent), read digit by digit.
cpp_rational decimal(const std::string& s) {
  std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  int exponent = e == std::string::npos ? 0 : std::stoi(s.substr(e + 1));
  bool negative = mantissa[0] == '-';
  cpp_int digits = 0;
  for (char c : mantissa) {
    if (c == '.') {
      exponent -= int(mantissa.size() - mantissa.find('.') - 1);
    } else if (c != '-') {
      digits = digits * 10 + (c - '0');
    }
  }
  cpp_int power = boost::multiprecision::pow(cpp_int(10), unsigned(exponent < 0 ? -exponent : exponent));
  cpp_rational r = exponent < 0 ? cpp_rational(digits, power) : cpp_rational(digits * power);
  return negative ? cpp_rational(-r) : r;
}

struct Value {
  Fraction fraction;
  cpp_rational exact;
};

std::vector<Value> values() {
  std::vector<Value> v;
  for (const char* s : {"0.1", "1.1", "1.2345678901234567", "1.3333333333333333", "1.0000000000000002",
                        "0.30000000000000004", "-2499.9", "1e-300", "5e-324", "1.7976931348623157e308",
                        "-1.2345678901234567e-200", "1e22", "12345678901234567e20"}) {
    v.push_back({Fraction::of(std::strtod(s, nullptr)), decimal(s)});
  }
  for (std::int64_t i : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-7}, std::int64_t{1000000},
                         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    v.push_back({Fraction(i), cpp_rational(i)});
  v.push_back({Fraction(std::numeric_limits<std::uint64_t>::max()), cpp_rational(std::numeric_limits<std::uint64_t>::max())});
  return v;
}

// Every pair of values, small with small, small with large and large with
// large, through each operation.
TEST(Fraction, OperationsAgreeWithExactRationals) {
  std::vector<Value> all = values();
  for (const Value& a : all) {
    EXPECT_EQ(text(a.fraction), text(a.exact));
    for (const Value& b : all) {
      SCOPED_TRACE(text(a.exact) + " and " + text(b.exact));
      EXPECT_EQ(text(a.fraction + b.fraction), text(a.exact + b.exact));
      EXPECT_EQ(text(a.fraction - b.fraction), text(a.exact - b.exact));
      EXPECT_EQ(text(a.fraction * b.fraction), text(a.exact * b.exact));
      if (b.exact != 0) {
        EXPECT_EQ(text(a.fraction / b.fraction), text(a.exact / b.exact));
      }
      EXPECT_EQ(a.fraction == b.fraction, a.exact == b.exact);
      EXPECT_EQ(a.fraction < b.fraction, a.exact < b.exact);
      EXPECT_EQ(a.fraction <= b.fraction, a.exact <= b.exact);
    }
  }
}

// A value that went through the large form equals the same value in the
// small one, and rounds alike.
TEST(Fraction, BothFormsOfOneValueAreEqual) {
  Fraction a = Fraction::of(1.2345678901234567);
  Fraction b = Fraction::of(1.3333333333333333) * Fraction::of(1e-300);
  Fraction back = (a * b) / b;
  EXPECT_FALSE((a * b).small());
  EXPECT_EQ(back, a);
  EXPECT_FALSE(back < a);
  EXPECT_FALSE(a < back);
  EXPECT_EQ(text(back), "12345678901234567/10000000000000000");
  Fraction time = Fraction(std::int64_t{1234500});
  EXPECT_EQ(((time * b) / b).roundedMilliseconds(), 1234);
  EXPECT_EQ(((Fraction(std::int64_t{1235500}) * b) / b).roundedMilliseconds(), 1236);
}

// Everyday speeds keep the 128-bit form as long as they fit in it.
TEST(Fraction, SmallValuesStaySmall) {
  Fraction v = Fraction::of(1.1);
  Fraction t(std::int64_t{3600000000});
  for (int level = 0; level < 8; ++level) t = t / v;
  EXPECT_TRUE(t.small());
  EXPECT_EQ(text(t), "360000000000000000/214358881");
  EXPECT_TRUE(Fraction::of(0.30000000000000004).small());
  EXPECT_FALSE(Fraction::of(1e-300).small());
}

// Rounding half to even on the exact value, in both forms; a result past 64
// bits of milliseconds is an overflow.
TEST(Fraction, RoundsOnceHalfToEven) {
  auto whole = [](std::int64_t v) { return Fraction(v); };
  Fraction tiny = Fraction::of(1e-300);
  auto large = [&](const Fraction& f) { return (f * tiny) / tiny; };  // the same value, in the large form
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    Fraction value;
    std::int64_t milliseconds;  // -1: overflow
  } cases[] = {
      {"half, to even 0", whole(500), 0},
      {"half, to even 2", whole(1500), 2},
      {"half, down to even 2", whole(2500), 2},
      {"just past half", whole(2500) + tiny, 3},
      {"just short of half", whole(1500) - tiny, 1},
      {"negative", whole(-1), 0},
      {"a third of a microsecond", whole(1) / whole(3), 0},
      {"two thirds of a millisecond", whole(2000) / whole(3), 1},
      {"the most milliseconds", whole(most) * whole(1000) + whole(499), most},
      {"past the most milliseconds", whole(most) * whole(1000) + whole(500), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Fraction& f : {c.value, large(c.value)}) {
      if (c.milliseconds < 0) {
        EXPECT_THROW(f.roundedMilliseconds(), FractionOverflow);
      } else {
        EXPECT_EQ(f.roundedMilliseconds(), c.milliseconds);
      }
    }
    EXPECT_FALSE(large(c.value).small());
  }
}

}  // namespace
}  // namespace draftsrt

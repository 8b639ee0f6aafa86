#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "reader/run.h"
#include "reader/timeline.h"

namespace draftsrt {
namespace {

struct TimeCase {
  Microseconds start;
  Microseconds duration;
  const char* line;
};

class TimeLineTest : public ::testing::TestWithParam<TimeCase> {};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.line; }

TEST_P(TimeLineTest, FormatsBothStamps) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(draftsrt::Run::strfTime({c.start, c.duration}), c.line);
}

using I = std::int64_t;

INSTANTIATE_TEST_SUITE_P(
    WorkedTable, TimeLineTest,
    ::testing::Values(TimeCase{I{1000000}, I{2500000}, "00:00:01,000 --> 00:00:03,500"},
                      TimeCase{I{0}, I{1}, "00:00:00,000 --> 00:00:00,000"},
                      TimeCase{I{5000}, I{1000}, "00:00:00,005 --> 00:00:00,006"},
                      TimeCase{I{66666}, I{33334}, "00:00:00,067 --> 00:00:00,100"},
                      TimeCase{I{1234500}, I{1000}, "00:00:01,234 --> 00:00:01,236"},
                      TimeCase{I{1999500}, I{1}, "00:00:02,000 --> 00:00:02,000"},
                      TimeCase{I{61234567}, I{3723456789}, "00:01:01,235 --> 01:03:04,691"},
                      TimeCase{I{3599999999}, I{1}, "01:00:00,000 --> 01:00:00,000"},
                      TimeCase{I{360000000000}, I{0}, "100:00:00,000 --> 100:00:00,000"}));

INSTANTIATE_TEST_SUITE_P(
    Rounding, TimeLineTest,
    ::testing::Values(
        // An exact half goes to the even millisecond, up or down.
        TimeCase{I{1235500}, I{0}, "00:00:01,236 --> 00:00:01,236"},
        TimeCase{I{500}, I{1000}, "00:00:00,000 --> 00:00:00,002"},
        TimeCase{I{499}, I{2}, "00:00:00,000 --> 00:00:00,001"},
        // Carry from the milliseconds into minutes and hours.
        TimeCase{I{59999500}, I{0}, "00:01:00,000 --> 00:01:00,000"},
        TimeCase{I{86399999999}, I{1}, "24:00:00,000 --> 24:00:00,000"},
        // The end is rounded from the exact sum, not from two rounded parts.
        TimeCase{I{400}, I{400}, "00:00:00,000 --> 00:00:00,001"},
        // Fractional microseconds round the same way.
        TimeCase{1234500.0, 1000.0, "00:00:01,234 --> 00:00:01,236"},
        TimeCase{1000000.0, I{2500000}, "00:00:01,000 --> 00:00:03,500"},
        TimeCase{I{1000000}, 0.5, "00:00:01,000 --> 00:00:01,000"},
        TimeCase{1500.7, 0.0, "00:00:00,002 --> 00:00:00,002"},
        // Negative times cannot be shown in SRT: such a stamp stays at zero.
        TimeCase{I{-5000000}, I{6000000}, "00:00:00,000 --> 00:00:01,000"},
        TimeCase{I{1000000}, I{-3000000}, "00:00:01,000 --> 00:00:00,000"},
        TimeCase{-2.5e6, 0.0, "00:00:00,000 --> 00:00:00,000"},
        // The largest times print all their hour digits.
        TimeCase{std::numeric_limits<I>::max(), I{0},
                 "2562047788:00:54,776 --> 2562047788:00:54,776"},
        TimeCase{std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                 "00:00:00,000 --> 00:00:00,000"}));

TEST(TimeLine, EndOutsideSixtyFourBitsIsARangeError) {
  constexpr I max = std::numeric_limits<I>::max();
  constexpr I min = std::numeric_limits<I>::min();
  EXPECT_THROW(draftsrt::Run::strfTime({max, I{1}}), std::range_error);
  EXPECT_THROW(draftsrt::Run::strfTime({min, I{-1}}), std::range_error);
  EXPECT_THROW(draftsrt::Run::strfTime({1e308, 1e308}), std::range_error);
  EXPECT_THROW(draftsrt::Run::strfTime({1e22, 0.0}), std::range_error);
}

TEST(TimeLine, ParsedBackFromTheTextItIsWritten) {
  for (Span span : {Span{0, 0}, Span{1234, 3723456}, Span{359999999, 360000000}, Span{9223372036854775, 9223372036854775}}) {
    Span back = parseTimeLine(timeLine(span));
    EXPECT_EQ(back.startMs, span.startMs);
    EXPECT_EQ(back.endMs, span.endMs);
  }
  for (const char* bad : {"", "00:00:01,000 --> 00:00:02,00", "0:00:01,000 --> 00:00:02,000",
                          "00:00:01.000 --> 00:00:02.000", "00:60:00,000 --> 01:00:00,000", "00:00:01,000 -->00:00:02,000",
                          "00:00:01,000 --> 00:00:02,000 ", "99999999999999999999:00:00,000 --> 00:00:00,000"})
    EXPECT_THROW(parseTimeLine(bad), std::invalid_argument) << bad;
}

// A fractional time counts as the decimal the draft wrote, and the end is
// their exact sum: 0.1 + 2499.9 is 2500 us, an exact half that goes to the
// even 2 ms (the binary values add up to a little more), and 1000 +
// 1500.0000000000002 is a little more than 2500 us, so 3 ms (added in
// doubles it would be 2500 exactly). However fine a time is, it stays exact:
// 500 us plus 1e-300 us is just past half a millisecond, so 1 ms, and 1500 us
// less 5e-324 us just short of it, so 1 ms where 1500 us is 2.
TEST(TimeLine, FractionalTimesAsWritten) {
  EXPECT_EQ(draftsrt::Run::strfTime({0.1, 2499.9}), "00:00:00,000 --> 00:00:00,002");
  EXPECT_EQ(draftsrt::Run::strfTime({I{1000}, 1500.0000000000002}), "00:00:00,001 --> 00:00:00,003");
  EXPECT_EQ(draftsrt::Run::strfTime({1e-300, I{0}}), "00:00:00,000 --> 00:00:00,000");
  EXPECT_EQ(draftsrt::Run::strfTime({I{500}, 1e-300}), "00:00:00,000 --> 00:00:00,001");
  EXPECT_EQ(draftsrt::Run::strfTime({I{1500}, -5e-324}), "00:00:00,002 --> 00:00:00,001");
}

}  // namespace
}  // namespace draftsrt

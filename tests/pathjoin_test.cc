#include <gtest/gtest.h>

#include "reader/pathjoin.h"

namespace draftsrt {
namespace {

struct JoinCase {
  const char* left;
  const char* right;
  char separator;
  const char* joined;
};

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, Joins) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(joinPath(c.left, c.right, c.separator), c.joined);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, JoinPathTest,
    ::testing::Values(
        JoinCase{"C:\\Users\\u\\AppData\\Local", "JianyingPro\\User Data\\Projects\\com.lveditor.draft", '\\',
                 "C:\\Users\\u\\AppData\\Local\\JianyingPro\\User Data\\Projects\\com.lveditor.draft"},
        JoinCase{"C:\\Users\\u\\AppData\\Local\\", "JianyingPro\\User Data\\Projects\\com.lveditor.draft", '\\',
                 "C:\\Users\\u\\AppData\\Local\\JianyingPro\\User Data\\Projects\\com.lveditor.draft"},
        JoinCase{"C:/Users/u/", "x", '\\', "C:/Users/u/x"},
        JoinCase{"C:", "x", '\\', "C:x"},
        JoinCase{"", "draft.json", '\\', "draft.json"},
        JoinCase{"root\\12月20日", "draft.json", '\\', "root\\12月20日\\draft.json"}));

INSTANTIATE_TEST_SUITE_P(Posix, JoinPathTest,
                         ::testing::Values(JoinCase{"/home/u", "x", '/', "/home/u/x"},
                                           JoinCase{"/home/u/", "x", '/', "/home/u/x"},
                                           JoinCase{"", "x", '/', "x"},
                                           JoinCase{"/", "x", '/', "/x"},
                                           // Only the separator itself counts on POSIX.
                                           JoinCase{"a\\", "x", '/', "a\\/x"},
                                           JoinCase{"C:", "x", '/', "C:/x"}));

}  // namespace
}  // namespace draftsrt

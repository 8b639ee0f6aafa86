#include "reader/ordered_map.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace draftsrt {
namespace {

// A value whose move fails on demand, as an allocation can.
struct Fragile {
  static inline bool failMoves = false;
  std::string text;
  explicit Fragile(std::string t) : text(std::move(t)) {}
  Fragile(const Fragile&) = default;
  Fragile(Fragile&& other) : text(other.text) {
    if (failMoves) throw std::bad_alloc();
  }
  Fragile& operator=(Fragile&&) = default;
  bool operator==(const Fragile&) const = default;
};

std::vector<std::string> keys(const OrderedMap<std::string, Fragile>& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

TEST(OrderedMap, ReassignKeepsThePlace) {
  OrderedMap<std::string, std::string> map = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.front(), (std::pair<std::string, std::string>("b", "3")));
  EXPECT_EQ(*map.find("a"), "2");
  EXPECT_EQ(map.find("c"), nullptr);
}

TEST(OrderedMap, FailedInsertionLeavesTheMapAsItWas) {
  OrderedMap<std::string, Fragile> map;
  map.assign("a", Fragile("1"));
  Fragile::failMoves = true;
  EXPECT_THROW(map.assign("b", Fragile("2")), std::bad_alloc);
  Fragile::failMoves = false;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.find("b"), nullptr);
  EXPECT_EQ(keys(map), std::vector<std::string>{"a"});

  // The key is new again, not a slot past the end.
  map.assign("b", Fragile("3"));
  EXPECT_EQ(keys(map), (std::vector<std::string>{"a", "b"}));
  ASSERT_NE(map.find("b"), nullptr);
  EXPECT_EQ(map.find("b")->text, "3");
}

}  // namespace
}  // namespace draftsrt

#include "picture/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Expected {
  std::uint64_t id;
  LogicalPoint at;
};

struct LayoutCase {
  const char* name;
  std::vector<std::uint64_t> ids;
  std::vector<Expected> expected;
  std::vector<std::uint64_t> absent;
};

// Positions compared bit for bit: the last bits show that each product is
// rounded before its sum and that the angle is multiplied before it is divided.
TEST(PlaceOnCircle, GivesTheExactPositionsOfEachRecord) {
  const LayoutCase cases[] = {
      {"empty", {}, {}, {0, 1}},
      {"one record", {5}, {{5, {700.0, 400.0}}}, {0}},
      {"four records",
       {10, 20, 30, 40},
       {{10, {700.0, 400.0}},
        {20, {400.0, 700.0}},
        {30, {100.0, 400.00000000000006}},
        {40, {399.99999999999994, 100.0}}},
       {50}},
      {"three records",
       {7, 8, 9},
       {{7, {700.0, 400.0}},
        {8, {250.00000000000006, 659.8076211353316}},
        {9, {249.99999999999986, 140.1923788646685}}},
       {}},
      {"a duplicate keeps the last record's slot",
       {1, 2, 1},
       {{2, {250.00000000000006, 659.8076211353316}},
        {1, {249.99999999999986, 140.1923788646685}}},
       {3}},
      {"ids at the ends of the 64-bit range",
       {0, UINT64_MAX},
       {{0, {700.0, 400.0}}, {UINT64_MAX, {100.0, 400.00000000000006}}},
       {1, UINT64_MAX - 1}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Positions positions = place_on_circle(c.ids);
    EXPECT_EQ(positions.size(), c.expected.size());
    for (const Expected& e : c.expected) {
      const auto found = positions.find(e.id);
      ASSERT_TRUE(found.has_value()) << "id " << e.id;
      EXPECT_EQ(found->x, e.at.x) << "id " << e.id;
      EXPECT_EQ(found->y, e.at.y) << "id " << e.id;
    }
    for (std::uint64_t id : c.absent) EXPECT_FALSE(positions.find(id).has_value()) << "id " << id;
  }
}

TEST(PlaceOnCircle, KeepsEveryPositionWithinTheRing) {
  std::vector<std::uint64_t> ids(1000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i * 7919;
  const Positions positions = place_on_circle(ids);
  ASSERT_EQ(positions.size(), ids.size());
  for (std::uint64_t id : ids) {
    const LogicalPoint p = *positions.find(id);
    EXPECT_GE(p.x, 100.0);
    EXPECT_LE(p.x, 700.0);
    EXPECT_GE(p.y, 100.0);
    EXPECT_LE(p.y, 700.0);
    EXPECT_NEAR((p.x - 400) * (p.x - 400) + (p.y - 400) * (p.y - 400), 90000.0, 1e-6);
  }
}

}  // namespace

#include "picture/layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/canvas.h"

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
       {{2, {250.00000000000006, 659.8076211353316}}, {1, {249.99999999999986, 140.1923788646685}}},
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

// FNV-1a over 64 bits of the pixels' coordinates, each fed from its lowest
// byte.
std::uint64_t digest_of(const std::vector<PixelPoint>& pixels, std::uint64_t digest) {
  for (const PixelPoint& p : pixels) {
    for (const std::int32_t v : {p.x, p.y}) {
      for (int i = 0; i < 4; ++i) {
        digest = (digest ^ ((std::uint32_t(v) >> (8 * i)) & 0xff)) * 1099511628211u;
      }
    }
  }
  return digest;
}

}  // namespace

// The pixels of the places on the program's chart, pinned bit for bit,
// since the picture must not move between machines or builds: every ring
// of up to 2,000 records and three larger ones.
TEST(CirclePixels, GivesThePinnedPixels) {
  const Chart chart = make_chart(kUpperPane);
  std::uint64_t digest = 14695981039346656037u;
  for (std::size_t records = 1; records <= 2000; ++records) {
    digest = digest_of(circle_pixels(chart, records), digest);
  }
  EXPECT_EQ(digest, 1474514955125018406u);
  std::uint64_t large = 14695981039346656037u;
  for (const std::size_t records : {65536u, 100000u, 1000003u}) {
    large = digest_of(circle_pixels(chart, records), large);
  }
  EXPECT_EQ(large, 8676612272249110267u);
}

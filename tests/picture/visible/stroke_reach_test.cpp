#include "picture/visible/stroke_reach.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

#include "picture/shapes.h"

TEST(StrokeReach, BoundsTheStrokesSpansFromOutsideAndInside) {
  std::mt19937 random(99);
  std::uniform_int_distribution<std::int32_t> x(-50, 850), y(-50, 950);
  ShapeRasteriser shapes;
  std::vector<RowReach> reach;
  std::size_t inner_pixels = 0;
  for (int round = 0; round < 2000; ++round) {
    PixelPoint a{x(random), y(random)};
    PixelPoint b{x(random), y(random)};
    if (round % 4 == 0) b = PixelPoint{a.x + round % 7 - 3, a.y + round % 5 - 2};  // short ones
    const std::uint32_t width = 1 + std::uint32_t(round % 6);
    const std::vector<Span> spans(shapes.stroke(a, b, width).begin(),
                                  shapes.stroke(a, b, width).end());
    // By bands of eight rows: each span lies within its band's range.
    std::vector<std::array<std::int32_t, 2>> bands(kCanvasHeight / 8 + 1, {0, 0});
    stroke_reach(a, b, width, 8, reach);
    for (const RowReach& r : reach) {
      ASSERT_EQ(r.y % 8, 0);
      ASSERT_TRUE(0 <= r.outer_x0 && r.outer_x0 < r.outer_x1 && r.outer_x1 <= kCanvasWidth);
      bands[std::size_t(r.y / 8)] = {r.outer_x0, r.outer_x1};
    }
    for (const Span& s : spans) {
      const auto& band = bands[std::size_t(s.y / 8)];
      ASSERT_TRUE(s.x >= band[0] && s.x + s.len <= band[1])
          << "span (" << s.y << ", " << s.x << ", " << s.len << ") outside the band's range of ("
          << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ") width " << width;
    }
    stroke_reach(a, b, width, 1, reach);
    // Per row: the outer range and the inner range.
    std::vector<std::array<std::int32_t, 4>> rows(kCanvasHeight, {0, 0, 0, 0});
    for (const RowReach& r : reach) {
      ASSERT_LE(0, r.outer_x0);
      ASSERT_LE(r.outer_x1, kCanvasWidth);
      rows[std::size_t(r.y)] = {r.outer_x0, r.outer_x1, r.inner_x0, r.inner_x1};
    }
    std::vector<std::vector<bool>> opaque(kCanvasHeight);
    for (const Span& s : spans) {
      const auto& row = rows[std::size_t(s.y)];
      ASSERT_TRUE(s.x >= row[0] && s.x + s.len <= row[1])
          << "span (" << s.y << ", " << s.x << ", " << s.len << ") outside the outer range of ("
          << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ") width " << width;
      if (blend_level(s.coverage) == 256) {
        auto& line = opaque[std::size_t(s.y)];
        line.resize(kCanvasWidth, false);
        for (std::int32_t i = s.x; i < s.x + s.len; ++i) line[std::size_t(i)] = true;
      }
    }
    for (std::int32_t r = 0; r < kCanvasHeight; ++r) {
      for (std::int32_t i = rows[std::size_t(r)][2]; i < rows[std::size_t(r)][3]; ++i) {
        ASSERT_TRUE(!opaque[std::size_t(r)].empty() && opaque[std::size_t(r)][std::size_t(i)])
            << "inner pixel (" << i << ", " << r << ") not painted opaque by (" << a.x << ", "
            << a.y << ") to (" << b.x << ", " << b.y << ") width " << width;
        ++inner_pixels;
      }
    }
  }
  EXPECT_GT(inner_pixels, 100000u);  // the inner ranges are not left empty
}

TEST(StrokeReach, TakesEndsAnywhereInThe32BitPlane) {
  // Differences of such ends overflow 32 bits; the bounds are still made (and
  // the sanitizer build would stop on any overflow).
  std::vector<RowReach> reach;
  const PixelPoint ends[][2] = {
      {{694491901, 874228442}, {-839315804, -2051182488}},
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},
      {{INT32_MAX, 450}, {INT32_MIN, 451}},
  };
  for (const auto& e : ends) {
    for (const std::uint32_t width : {1u, 4u, UINT32_MAX}) {
      for (const std::int32_t band : {1, 8}) {
        stroke_reach(e[0], e[1], width, band, reach);
        for (const RowReach& r : reach) {
          EXPECT_TRUE(r.y >= 0 && r.y < kCanvasHeight);
          EXPECT_TRUE(0 <= r.outer_x0 && r.outer_x0 < r.outer_x1 && r.outer_x1 <= kCanvasWidth);
        }
      }
    }
  }
  // The third crosses the canvas's rows 450 and 451 from edge to edge.
  stroke_reach({INT32_MAX, 450}, {INT32_MIN, 451}, 4, 1, reach);
  ASSERT_FALSE(reach.empty());
  EXPECT_EQ(reach.front().outer_x0, 0);
  EXPECT_EQ(reach.front().outer_x1, kCanvasWidth);
}

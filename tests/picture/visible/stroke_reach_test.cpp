#include "picture/visible/stroke_reach.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

#include "picture/shapes.h"

// Random strokes, short and long, on the canvas and off it: by single rows
// and by bands of eight, each span lies within its band's columns.
TEST(StrokeReach, BoundsTheStrokesSpans) {
  std::mt19937 random(99);
  std::uniform_int_distribution<std::int32_t> x(-50, 850), y(-50, 950);
  ShapeRasteriser shapes;
  std::vector<RowReach> reach;
  for (int round = 0; round < 2000; ++round) {
    PixelPoint a{x(random), y(random)};
    PixelPoint b{x(random), y(random)};
    if (round % 4 == 0) b = PixelPoint{a.x + round % 7 - 3, a.y + round % 5 - 2};  // short ones
    const std::uint32_t width = 1 + std::uint32_t(round % 6);
    const std::vector<Span> spans(shapes.stroke(a, b, width).begin(),
                                  shapes.stroke(a, b, width).end());
    for (const std::int32_t band : {1, 8}) {
      std::vector<std::array<std::int32_t, 2>> bands(kCanvasHeight / band + 1, {0, 0});
      stroke_reach(a, b, width, band, reach);
      for (const RowReach& r : reach) {
        ASSERT_EQ(r.y % band, 0);
        ASSERT_TRUE(0 <= r.x0 && r.x0 < r.x1 && r.x1 <= kCanvasWidth);
        bands[std::size_t(r.y / band)] = {r.x0, r.x1};
      }
      for (const Span& s : spans) {
        const auto& columns = bands[std::size_t(s.y / band)];
        ASSERT_TRUE(s.x >= columns[0] && s.x + s.len <= columns[1])
            << "span (" << s.y << ", " << s.x << ", " << s.len << ") outside the band of " << band
            << " rows of (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ") width "
            << width;
      }
    }
  }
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
          EXPECT_TRUE(0 <= r.x0 && r.x0 < r.x1 && r.x1 <= kCanvasWidth);
        }
      }
    }
  }
  // The third crosses the canvas's rows 450 and 451 from edge to edge.
  stroke_reach({INT32_MAX, 450}, {INT32_MIN, 451}, 4, 1, reach);
  ASSERT_FALSE(reach.empty());
  EXPECT_EQ(reach.front().x0, 0);
  EXPECT_EQ(reach.front().x1, kCanvasWidth);
}

#include "picture/visible/row_ink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <vector>

#include "picture/raster.h"

TEST(RowInk, GivesTheSamePixelsAndLevelsAsTheSpansRowByRow) {
  // Strokes of every slope, polygons reaching off the canvas on each side or
  // winding over themselves, a thin sliver and a polygon covering whole rows:
  // each row as ink must hold exactly the pixels of the spans of that row, at
  // their levels, and nothing else.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> near(-200, 1000);
  std::vector<std::vector<PixelPoint>> polygons{
      {{100, 100}, {391, 517}, {399, 510}, {108, 93}},
      {{-50, 300}, {900, 310}, {900, 314}, {-50, 304}},
      {{INT32_MIN, 400}, {INT32_MAX, 400}, {INT32_MAX, 402}, {INT32_MIN, 402}},
      {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}},
      {{10, 10}, {700, 11}, {10, 12}},
  };
  for (int i = 0; i < 300; ++i) {
    std::vector<PixelPoint> polygon;
    const int corners = 3 + i % 4;
    for (int k = 0; k < corners; ++k) polygon.push_back({near(random), near(random)});
    polygons.push_back(polygon);
  }
  RowInkReader reader;
  RowInk ink;
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    const std::vector<Span> spans = rasterise_polygon(polygons[p]);
    const bool taken = reader.take_polygon(polygons[p]);
    std::size_t next = 0;  // the first span of the row
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      std::vector<int> want(kCanvasWidth, 0);
      for (; next < spans.size() && spans[next].y == y; ++next) {
        for (std::int32_t x = spans[next].x; x < spans[next].x + spans[next].len; ++x) {
          want[std::size_t(x)] = blend_level(spans[next].coverage);
        }
      }
      const bool has_ink = taken && reader.read(y, ink);
      std::vector<int> got(kCanvasWidth, 0);
      if (has_ink) {
        ASSERT_EQ(ink.y, y);
        for (std::int32_t w = ink.first_word; w < ink.end_word; ++w) {
          const std::uint64_t bits = ink.ink[std::size_t(w)];
          ASSERT_EQ(ink.opaque[std::size_t(w)] & ~bits, 0u) << "polygon " << p << " row " << y;
          for (int b = 0; b < 64; ++b) {
            if (((bits >> b) & 1) == 0) continue;
            const std::int32_t x = w * 64 + b;
            ASSERT_LT(x, kCanvasWidth) << "polygon " << p << " row " << y;
            got[std::size_t(x)] = ink.level[std::size_t(x)];
            EXPECT_EQ((ink.opaque[std::size_t(w)] >> b) & 1, got[std::size_t(x)] == 256 ? 1u : 0u)
                << "polygon " << p << " row " << y << " column " << x;
          }
        }
      }
      ASSERT_EQ(got, want) << "polygon " << p << " row " << y;
      EXPECT_EQ(has_ink, std::any_of(want.begin(), want.end(), [](int l) { return l > 0; }))
          << "polygon " << p << " row " << y;
    }
  }
}

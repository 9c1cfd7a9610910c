#include "picture/visible/row_ink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <vector>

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
  Rasteriser rasteriser;
  RowInk ink;
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    const std::vector<Span> spans = rasterise_polygon(polygons[p]);
    const bool taken = rasteriser.take_polygon(polygons[p]);
    std::size_t next = 0;  // the first span of the row
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      std::vector<int> want(kCanvasWidth, 0);
      for (; next < spans.size() && spans[next].y == y; ++next) {
        for (std::int32_t x = spans[next].x; x < spans[next].x + spans[next].len; ++x) {
          want[std::size_t(x)] = blend_level(spans[next].coverage);
        }
      }
      const bool has_ink = taken && row_ink(rasteriser, y, ink);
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
  // A polygon filled after one taken ends what was taken.
  ASSERT_TRUE(rasteriser.take_polygon(polygons[0]));
  ASSERT_TRUE(row_ink(rasteriser, 300, ink));
  std::vector<Span> other;
  rasteriser.fill_polygon(polygons[1], other);
  EXPECT_FALSE(row_ink(rasteriser, 300, ink));
}

TEST(RowInk, PassesOverARowOnlyWhenItsPixelsAreAllHidden) {
  // Each row of each polygon with its pixels (those of its spans) hidden but
  // for one, for each of them in turn, with just its pixels hidden, and with
  // everything hidden: a row passed over must have all its pixels hidden, and
  // a row made must be the row made without hiding. One rasteriser serves
  // all, so a row passed over that left cells behind would spoil the next.
  const std::vector<std::vector<PixelPoint>> polygons{
      {{100, 100}, {391, 517}, {399, 510}, {108, 93}},   // a stroke
      {{100, 10}, {2000, 10}, {2000, 30}, {100, 30}},    // past the right edge
      {{-300, 50}, {1200, 55}, {1200, 70}, {-300, 61}},  // past both edges
      {{INT32_MIN, 400}, {INT32_MAX, 401}, {INT32_MAX, 404}, {INT32_MIN, 402}},  // the 32-bit ends
      {{10, 200}, {790, 201}, {10, 202}},                                        // a sliver
      {{100, 600}, {300, 800}, {100, 800}, {300, 600}},                          // a bow tie
      {{63, 300}, {129, 300}, {129, 340}, {63, 340}},                            // at word edges
  };
  constexpr std::int32_t kEverything = -2;  // else -1: none open, or the pixel left open
  Rasteriser reused;
  Rasteriser fresh;
  RowInk ink;
  RowInk want;
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    ASSERT_TRUE(fresh.take_polygon(polygons[p]));
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      if (!row_ink(fresh, y, want)) continue;
      std::vector<std::int32_t> pixels;
      for (std::int32_t w = want.first_word; w < want.end_word; ++w) {
        for (int b = 0; b < 64; ++b) {
          if ((want.ink[std::size_t(w)] >> b) & 1) pixels.push_back(w * 64 + b);
        }
      }
      for (std::int32_t open = kEverything; open < std::int32_t(pixels.size()); ++open) {
        SCOPED_TRACE(testing::Message() << "polygon " << p << " row " << y << " open " << open);
        std::array<std::uint64_t, RowInk::kWords> hidden{};
        for (const std::int32_t x : pixels)
          hidden[std::size_t(x / 64)] |= std::uint64_t{1} << (x % 64);
        if (open == kEverything) hidden.fill(~std::uint64_t{0});
        if (open >= 0) {
          const std::int32_t x = pixels[std::size_t(open)];
          hidden[std::size_t(x / 64)] &= ~(std::uint64_t{1} << (x % 64));
        }
        ASSERT_TRUE(reused.take_polygon(polygons[p]));
        const bool made = row_ink(reused, y, ink, hidden.data());
        if (open == kEverything) {
          ASSERT_FALSE(made);
        }
        if (open >= 0) {
          ASSERT_TRUE(made);
        }
        if (!made) continue;
        ASSERT_EQ(ink.first_word, want.first_word);
        ASSERT_EQ(ink.end_word, want.end_word);
        for (std::int32_t w = want.first_word; w < want.end_word; ++w) {
          ASSERT_EQ(ink.ink[std::size_t(w)], want.ink[std::size_t(w)]) << "word " << w;
          ASSERT_EQ(ink.opaque[std::size_t(w)], want.opaque[std::size_t(w)]) << "word " << w;
        }
        for (const std::int32_t x : pixels) {
          ASSERT_EQ(ink.level[std::size_t(x)], want.level[std::size_t(x)]) << "column " << x;
        }
      }
    }
  }
}

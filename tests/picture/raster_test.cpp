#include "picture/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {

double total_coverage(const std::vector<Span>& spans) {
  double sum = 0.0;
  for (const Span& s : spans) sum += s.coverage * s.len;
  return sum;
}

double shoelace_area(const std::vector<PixelPoint>& polygon) {
  double twice = 0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const PixelPoint a = polygon[i];
    const PixelPoint b = polygon[(i + 1) % polygon.size()];
    twice += double(a.x) * b.y - double(b.x) * a.y;
  }
  return std::fabs(twice) / 2;
}

bool same_spans(const std::vector<Span>& a, const std::vector<Span>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Span& s, const Span& t) {
    return s.y == t.y && s.x == t.x && s.len == t.len && s.coverage == t.coverage;
  });
}

}  // namespace

TEST(Rasteriser, GivesWholePixelsOfARectangleOnPixelCorners) {
  const std::vector<Span> spans =
      rasterise_polygon(std::vector<PixelPoint>{{10, 20}, {14, 20}, {14, 23}, {10, 23}});
  ASSERT_EQ(spans.size(), 3u);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].y, 20 + std::int32_t(i));
    EXPECT_EQ(spans[i].x, 10);
    EXPECT_EQ(spans[i].len, 4);
    EXPECT_EQ(spans[i].coverage, 1.0);
  }
}

TEST(Rasteriser, GivesTheExactCoveredFractionOfEdgePixels) {
  // A right triangle over one pixel: half of it is covered.
  std::vector<Span> spans = rasterise_polygon(std::vector<PixelPoint>{{5, 5}, {6, 5}, {5, 6}});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].x, 5);
  EXPECT_EQ(spans[0].y, 5);
  EXPECT_DOUBLE_EQ(spans[0].coverage, 0.5);
  // A triangle two pixels wide and one high: 3/4 of the left pixel, 1/4 of the right.
  spans = rasterise_polygon(std::vector<PixelPoint>{{0, 0}, {0, 1}, {2, 1}});
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_DOUBLE_EQ(spans[0].coverage, 0.75);
  EXPECT_DOUBLE_EQ(spans[1].coverage, 0.25);
}

TEST(Rasteriser, CoverageAddsUpToTheAreaOfConvexPolygons) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> x(0, 799), y(0, 899);
  for (int round = 0; round < 200; ++round) {
    // Random quadrilaterals as strokes make them: a parallelogram around a segment.
    const PixelPoint a{x(random), y(random)};
    const PixelPoint d{std::uniform_int_distribution<std::int32_t>(-6, 6)(random),
                       std::uniform_int_distribution<std::int32_t>(-6, 6)(random)};
    const PixelPoint b{x(random), y(random)};
    std::vector<PixelPoint> polygon{{a.x + d.x, a.y + d.y},
                                    {b.x + d.x, b.y + d.y},
                                    {b.x - d.x, b.y - d.y},
                                    {a.x - d.x, a.y - d.y}};
    bool inside = true;
    for (const PixelPoint p : polygon) inside &= p.x >= 0 && p.x <= 800 && p.y >= 0 && p.y <= 900;
    if (!inside) continue;
    const std::vector<Span> spans = rasterise_polygon(polygon);
    // Only pixels below 1/256 are dropped, and a polygon's edge crosses at
    // most a few per row.
    EXPECT_NEAR(total_coverage(spans), shoelace_area(polygon), 900 * 4 / 256.0)
        << "round " << round;
    for (const Span& s : spans) {
      ASSERT_GT(s.coverage, 0.0);
      ASSERT_LE(s.coverage, 1.0);
    }
  }
}

TEST(Rasteriser, DoesNotDependOnTheStartingVertexOrDirection) {
  const std::vector<PixelPoint> polygon{{100, 100}, {391, 517}, {399, 510}, {108, 93}};
  const std::vector<Span> reference = rasterise_polygon(polygon);
  ASSERT_FALSE(reference.empty());
  for (std::size_t start = 0; start < polygon.size(); ++start) {
    std::vector<PixelPoint> turned(polygon.begin() + long(start), polygon.end());
    turned.insert(turned.end(), polygon.begin(), polygon.begin() + long(start));
    EXPECT_TRUE(same_spans(rasterise_polygon(turned), reference)) << "start " << start;
    std::reverse(turned.begin(), turned.end());
    EXPECT_TRUE(same_spans(rasterise_polygon(turned), reference)) << "reversed, start " << start;
  }
}

TEST(Rasteriser, ClipsPolygonsReachingTheEndsOfThe32BitPlane) {
  // Covers the whole canvas: every row is one span of full coverage.
  std::vector<Span> spans = rasterise_polygon(std::vector<PixelPoint>{{INT32_MIN, INT32_MIN},
                                                                      {INT32_MAX, INT32_MIN},
                                                                      {INT32_MAX, INT32_MAX},
                                                                      {INT32_MIN, INT32_MAX}});
  ASSERT_EQ(spans.size(), std::size_t(kCanvasHeight));
  for (const Span& s : spans) {
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.len, kCanvasWidth);
    EXPECT_EQ(s.coverage, 1.0);
  }
  // Wholly off the canvas on either side: nothing.
  EXPECT_TRUE(rasterise_polygon(std::vector<PixelPoint>{{-90, 0}, {-10, 0}, {-10, 50}}).empty());
  EXPECT_TRUE(rasterise_polygon(std::vector<PixelPoint>{{810, 0}, {900, 0}, {900, 50}}).empty());
  EXPECT_TRUE(rasterise_polygon(std::vector<PixelPoint>{{0, 901}, {9, 950}, {0, 950}}).empty());
  // A band from far left to far right keeps its exact rows.
  spans = rasterise_polygon(std::vector<PixelPoint>{
      {INT32_MIN, 400}, {INT32_MAX, 400}, {INT32_MAX, 402}, {INT32_MIN, 402}});
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].y, 400);
  EXPECT_EQ(spans[1].y, 401);
  EXPECT_EQ(spans[1].len, kCanvasWidth);
}

TEST(Rasteriser, FillsOverlapsOnceUnderTheNonzeroRule) {
  // Two turns around the same square wind twice; the coverage stays 1.
  const std::vector<Span> spans = rasterise_polygon(
      std::vector<PixelPoint>{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}});
  ASSERT_EQ(spans.size(), 2u);
  for (const Span& s : spans) EXPECT_EQ(s.coverage, 1.0);
  // Fewer than three vertices, or no area, give nothing.
  EXPECT_TRUE(rasterise_polygon(std::vector<PixelPoint>{{0, 0}, {5, 5}}).empty());
  EXPECT_TRUE(rasterise_polygon(std::vector<PixelPoint>{{0, 0}, {5, 5}, {10, 10}}).empty());
}

TEST(Rasteriser, GivesTheSamePixelsAndLevelsAsInkRowByRow) {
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
      const bool has_ink = taken && rasteriser.row_ink(y, ink);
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
  ASSERT_TRUE(rasteriser.row_ink(300, ink));
  std::vector<Span> other;
  rasteriser.fill_polygon(polygons[1], other);
  EXPECT_FALSE(rasteriser.row_ink(300, ink));
}

TEST(Rasteriser, PassesOverARowOnlyWhenItsPixelsAreAllHidden) {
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
      if (!fresh.row_ink(y, want)) continue;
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
        const bool made = reused.row_ink(y, ink, hidden.data());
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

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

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

// The same on many polygons: the sums of a pixel's pieces depend on their
// order only now and then (one polygon in thirty or so shows a wrong choice
// of direction), so many random ones are tried: strokes' parallelograms, and polygons of up to
// nine vertices, self-crossing, sharing vertices and reaching past the
// canvas, as a stroke's or a disc's outline may.
TEST(Rasteriser, DoesNotDependOnTheStartingVertexOrDirectionOfRandomPolygons) {
  std::mt19937 random(2024);
  const auto coordinate = [&](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  int differing = 0;
  for (int round = 0; round < 3000 && differing < 5; ++round) {
    std::vector<PixelPoint> polygon;
    if (round % 3 == 0) {
      const PixelPoint a{coordinate(0, 800), coordinate(0, 900)};
      const PixelPoint b{coordinate(0, 800), coordinate(0, 900)};
      const PixelPoint d{coordinate(-6, 6), coordinate(-6, 6)};
      polygon = {{a.x + d.x, a.y + d.y},
                 {b.x + d.x, b.y + d.y},
                 {b.x - d.x, b.y - d.y},
                 {a.x - d.x, a.y - d.y}};
    } else {
      const int n = coordinate(3, 9);
      const PixelPoint centre{coordinate(0, 800), coordinate(0, 900)};
      const std::int32_t reach = coordinate(1, 300);
      for (int k = 0; k < n; ++k) {
        // Now and then a vertex again, as where a piece of an outline folds back.
        if (k > 1 && coordinate(0, 9) == 0) {
          polygon.push_back(polygon[std::size_t(coordinate(0, k - 1))]);
          continue;
        }
        polygon.push_back(
            {centre.x + coordinate(-reach, reach), centre.y + coordinate(-reach, reach)});
      }
    }
    const std::vector<Span> reference = rasterise_polygon(polygon);
    const std::size_t start = std::size_t(coordinate(0, std::int32_t(polygon.size()) - 1));
    std::vector<PixelPoint> turned(polygon.begin() + long(start), polygon.end());
    turned.insert(turned.end(), polygon.begin(), polygon.begin() + long(start));
    const bool same_turned = same_spans(rasterise_polygon(turned), reference);
    std::reverse(turned.begin(), turned.end());
    const bool same_reversed = same_spans(rasterise_polygon(turned), reference);
    if (same_turned && same_reversed) continue;
    ++differing;
    ADD_FAILURE() << "round " << round << ", start " << start << ": "
                  << (same_turned ? "" : "turned ") << (same_reversed ? "" : "reversed ")
                  << "differs";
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

/*
 * Checks strokes and discs at three levels: the corner points of a stroke's outline, the coverage
 * spans that ShapeRasteriser yields, and the bytes left on a Canvas. The painting tests start from
 * a canvas filled with the background, draw in one opaque orange, and compare pixels with a rule
 * worked out separately or with a second canvas. The span tests sum coverage against an exact
 * area, look for symmetry, or feed the spans to a digest with a pinned result. Random cases use a
 * fixed seed, so a failing round comes back on the next run.
 */
#include "picture/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr OpaqueColour kOrange{217, 119, 87};

using Rgb = std::array<std::uint8_t, 3>;
// These two repeat kBackground and kOrange as the bytes a pixel must hold, so a change to either
// colour has to be made here as well.
constexpr Rgb kBackgroundRgb{38, 38, 36};
constexpr Rgb kOrangeRgb{217, 119, 87};

Canvas background_canvas() {
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {800, 900}, kBackground.red, kBackground.green, kBackground.blue);
  return canvas;
}

// Does no bounds check of its own, so callers keep x and y within the canvas.
Rgb pixel_at(const Canvas& canvas, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = canvas.row(y) + std::size_t(x) * 3;
  return {p[0], p[1], p[2]};
}

bool same_pixels(const Canvas& a, const Canvas& b) {
  return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
}

// Coverage is per pixel, so a span of 4 pixels at 0.5 adds 2 to the sum.
double covered_area(std::span<const Span> spans) {
  double sum = 0.0;
  for (const Span& s : spans) sum += s.coverage * s.len;
  return sum;
}

// FNV-1a over 64 bits, fed a word's bytes from the lowest.
struct Digest {
  std::uint64_t value = 14695981039346656037u;
  // Takes the bytes out by shifting instead of reading memory, so the digest does not depend on
  // the machine's byte order.
  void add(std::uint64_t word, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      value = (value ^ ((word >> (8 * i)) & 0xff)) * 1099511628211u;
    }
  }
  // Goes field by field, so padding never enters the digest. The coverage goes in as its bit
  // pattern, so even a change in its last bit shows. The pinned values below depend on this order
  // and these widths.
  void add(const Span& s) {
    add(std::uint32_t(s.y), 4);
    add(std::uint32_t(s.x), 4);
    add(std::uint32_t(s.len), 4);
    add(std::bit_cast<std::uint64_t>(s.coverage), 8);
  }
};

}  // namespace

TEST(StrokeOutline, GivesTheCornersOfTheBand) {
  struct Case {
    PixelPoint a, b;
    std::uint32_t width;
    std::array<PixelPoint, 4> corners;
  };
  // Corners lie on whole coordinates. At width 5 the edges 397.5 and 402.5 become 398 and 403,
  // which keeps the band five rows high. On the diagonal, half of width 4 is an offset of about
  // 1.41 along each axis, so 98.59 and 101.41 become 99 and 101.
  const Case cases[] = {
      {{100, 400}, {200, 400}, 4, {{{100, 402}, {200, 402}, {200, 398}, {100, 398}}}},
      {{100, 400}, {200, 400}, 5, {{{100, 403}, {200, 403}, {200, 398}, {100, 398}}}},
      {{400, 100}, {400, 200}, 4, {{{398, 100}, {398, 200}, {402, 200}, {402, 100}}}},
      {{100, 100}, {200, 200}, 4, {{{99, 101}, {199, 201}, {201, 199}, {101, 99}}}},
      {{100, 100}, {103, 300}, 5, {{{98, 100}, {101, 300}, {105, 300}, {102, 100}}}},
      // Saturated at the ends of the 32-bit range.
      {{INT32_MIN, 0},
       {INT32_MAX, 0},
       UINT32_MAX,
       {{{INT32_MIN, INT32_MAX},
         {INT32_MAX, INT32_MAX},
         {INT32_MAX, INT32_MIN},
         {INT32_MIN, INT32_MIN}}}},
  };
  for (const Case& c : cases) {
    const auto outline = stroke_outline(c.a, c.b, c.width);
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(*outline, c.corners) << "from (" << c.a.x << ", " << c.a.y << ") to (" << c.b.x
                                   << ", " << c.b.y << ") width " << c.width;
  }
  // Two equal ends give no direction to set the width across, hence no outline.
  EXPECT_FALSE(stroke_outline({7, 7}, {7, 7}, 4).has_value());
  // Opposite corners of the plane: the squares overflow 64 bits, the outline
  // still comes out.
  const auto far = stroke_outline({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, 4);
  ASSERT_TRUE(far.has_value());
  // The offset is (-1, +1), as for the diagonal case above: x would leave the range and stays at
  // its end, while y still moves by one.
  EXPECT_EQ((*far)[0], (PixelPoint{INT32_MIN, INT32_MIN + 1}));
  EXPECT_EQ((*far)[2], (PixelPoint{INT32_MAX, INT32_MAX - 1}));
}

TEST(StrokeLine, PaintsTheBandOpaquelyAndNothingOutsideIt) {
  // A horizontal band on whole pixels has no smoothed edge: rows 398 to 401
  // (width 4) or 398 to 402 (width 5), columns 100 to 199.
  for (const std::uint32_t width : {4u, 5u}) {
    Canvas canvas = background_canvas();
    stroke_line(canvas, {100, 400}, {200, 400}, kOrange, width);
    // Corner coordinates are pixel edges: a band from 398 to 402 ends with row 401, one from 398
    // to 403 with row 402.
    const std::int32_t last_row = width == 4 ? 401 : 402;
    for (std::int32_t y = 380; y < 420; ++y) {
      for (std::int32_t x = 80; x < 220; ++x) {
        const bool inside = x >= 100 && x < 200 && y >= 398 && y <= last_row;
        ASSERT_EQ(pixel_at(canvas, x, y), inside ? kOrangeRgb : kBackgroundRgb)
            << "pixel (" << x << ", " << y << ") width " << width;
      }
    }
  }
}

TEST(StrokeLine, PaintsTheSamePixelsWhicheverEndComesFirst) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::int32_t> x(-100, 900), y(-100, 1000);
  for (int round = 0; round < 300; ++round) {
    const PixelPoint a{x(random), y(random)};
    const PixelPoint b{x(random), y(random)};
    // Widths run from 1 to 6. The odd ones matter most, since their half-pixel edges could round
    // differently when the ends are swapped.
    const std::uint32_t width = 1 + std::uint32_t(round % 6);
    Canvas forward = background_canvas();
    Canvas backward = background_canvas();
    stroke_line(forward, a, b, kOrange, width);
    stroke_line(backward, b, a, kOrange, width);
    ASSERT_TRUE(same_pixels(forward, backward))
        << "(" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ") width " << width;
  }
}

TEST(StrokeLine, SmoothsSlantedEdgesByTheCoveredArea) {
  ShapeRasteriser shapes;
  const auto spans = shapes.stroke({100, 100}, {300, 250}, 4);
  const auto outline = *stroke_outline({100, 100}, {300, 250}, 4);
  // The shoelace sum is twice the area, signed by direction. It uses the rounded corners because
  // rounding changes the area: the offset (-1.2, 1.6) becomes (-1, 2), giving 200 * 4 + 150 * 2 =
  // 1100 instead of 250 * 4 = 1000, far outside the tolerance of about 1.95.
  double twice = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const PixelPoint p = outline[i];
    const PixelPoint q = outline[(i + 1) % 4];
    twice += double(p.x) * q.y - double(q.x) * p.y;
  }
  // Only pixels covered by less than 1/256 are left out.
  EXPECT_NEAR(covered_area(spans), std::fabs(twice) / 2, 2 * 250 / 256.0);
  const bool smoothed = std::any_of(spans.begin(), spans.end(), [](const Span& s) {
    return s.coverage > 0.05 && s.coverage < 0.95;
  });
  EXPECT_TRUE(smoothed);
}

TEST(StrokeLine, PaintsNothingBetweenTheSamePixel) {
  Canvas canvas = background_canvas();
  const Canvas untouched = background_canvas();
  // All these calls share one canvas, so a single comparison at the end catches paint from any of
  // them. A zero length must win over even the largest width.
  for (const std::uint32_t width : {0u, 2u, 4u, 5u, UINT32_MAX}) {
    stroke_line(canvas, {300, 300}, {300, 300}, kOrange, width);
  }
  stroke_line(canvas, {300, 300}, {400, 400}, kOrange, 0);
  EXPECT_TRUE(same_pixels(canvas, untouched));
}

TEST(StrokeLine, ClipsStrokesThatLeaveTheCanvas) {
  // From far outside, across the canvas: the visible part is the band's.
  Canvas canvas = background_canvas();
  stroke_line(canvas, {INT32_MIN, 450}, {INT32_MAX, 450}, kOrange, 4);
  // The band's edges are 448 and 452, so the rows just inside and just outside each edge are
  // checked.
  for (std::int32_t x = 0; x < kCanvasWidth; x += 7) {
    EXPECT_EQ(pixel_at(canvas, x, 447), kBackgroundRgb);
    EXPECT_EQ(pixel_at(canvas, x, 448), kOrangeRgb);
    EXPECT_EQ(pixel_at(canvas, x, 451), kOrangeRgb);
    EXPECT_EQ(pixel_at(canvas, x, 452), kBackgroundRgb);
  }
}

TEST(FillDisc, HasAFullInteriorASmoothRimAndNothingBeyond) {
  struct Case {
    PixelPoint centre;
    std::int32_t radius;
  };
  // The last disc holds the whole canvas: the farthest corner is about 602 pixels from its centre.
  // It therefore shows no rim, and the smoothing check further down skips it.
  const Case cases[] = {{{400, 400}, 30}, {{123, 456}, 1}, {{50, 60}, 7}, {{400, 450}, 2500}};
  for (const Case& c : cases) {
    Canvas canvas = background_canvas();
    fill_disc(canvas, c.centre, c.radius, kOrange);
    const double r = c.radius;
    bool smoothed = false;
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
        // Distances run between pixel middles. A pixel reaches at most about 0.71 from its middle,
        // so one at r - 1 or nearer is wholly inside and one beyond r + 1 wholly outside. Between
        // the two, any colour is accepted.
        const double d = std::hypot(double(x - c.centre.x), double(y - c.centre.y));
        const Rgb p = pixel_at(canvas, x, y);
        if (d <= r - 1) {
          ASSERT_EQ(p, kOrangeRgb) << "inside, pixel (" << x << ", " << y << ") r " << r;
        } else if (d > r + 1) {
          ASSERT_EQ(p, kBackgroundRgb) << "outside, pixel (" << x << ", " << y << ") r " << r;
        } else {
          smoothed |= p != kOrangeRgb && p != kBackgroundRgb;
        }
      }
    }
    if (c.radius < 1000) {
      EXPECT_TRUE(smoothed) << "r " << r;
    }
  }
}

TEST(FillDisc, CoversTheCircleAreaSymmetrically) {
  ShapeRasteriser shapes;
  for (const std::int32_t radius : {1, 2, 5, 30, 100}) {
    const PixelPoint centre{400, 450};
    const auto spans = shapes.disc(centre, radius);
    const double area = std::numbers::pi * radius * radius;
    // Allows for 8 * radius dropped pixels of less than 1/256 each, about 0.94 for radius 30, plus
    // a little for rounding in the sum.
    EXPECT_NEAR(covered_area(spans), area, 8.0 * radius / 256.0 + 1e-9) << "r " << radius;
    // Symmetric about the centre row and column, to the bit.
    std::vector<std::vector<double>> grid(std::size_t(2 * radius + 3),
                                          std::vector<double>(std::size_t(2 * radius + 3), 0.0));
    // The centre pixel lands in cell radius + 1 of 2 * radius + 3, leaving an empty cell at each
    // end. For radius 5 that is cell 6 of 13, which mirrors onto itself. Even the largest disc
    // here fits on the canvas, so clipping cannot spoil the symmetry.
    for (const Span& s : spans) {
      for (std::int32_t x = s.x; x < s.x + s.len; ++x) {
        grid[std::size_t(s.y - centre.y + radius + 1)][std::size_t(x - centre.x + radius + 1)] =
            s.coverage;
      }
    }
    const std::size_t n = grid.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        ASSERT_EQ(grid[i][j], grid[n - 1 - i][j]) << "r " << radius;
        ASSERT_EQ(grid[i][j], grid[i][n - 1 - j]) << "r " << radius;
        // Swapping rows and columns, together with the two mirrorings, makes all eight octants
        // agree.
        ASSERT_EQ(grid[i][j], grid[j][i]) << "r " << radius;
      }
    }
  }
}

TEST(FillDisc, OfRadius30TouchesOnlyItsBox) {
  Canvas canvas = background_canvas();
  fill_disc(canvas, {400, 400}, 30, kOrange);
  for (std::int32_t y = 300; y < 500; ++y) {
    for (std::int32_t x = 300; x < 500; ++x) {
      // The box is the radius plus one pixel each way, 400 - 31 to 400 + 31.
      if (x >= 369 && x <= 431 && y >= 369 && y <= 431) continue;
      ASSERT_EQ(pixel_at(canvas, x, y), kBackgroundRgb) << "(" << x << ", " << y << ")";
    }
  }
}

TEST(FillDisc, LosesOnlyThePartBeyondTheCanvasEdge) {
  // The disc at (10, 400) shows the same pixels as the one at (410, 400),
  // shifted, wherever it is on the canvas.
  Canvas clipped = background_canvas();
  Canvas whole = background_canvas();
  fill_disc(clipped, {10, 400}, 30, kOrange);
  fill_disc(whole, {410, 400}, 30, kOrange);
  // These columns hold all that is left of the clipped disc, whose right rim lies near column 40.
  for (std::int32_t y = 360; y < 440; ++y) {
    for (std::int32_t x = 0; x < 50; ++x) {
      ASSERT_EQ(pixel_at(clipped, x, y), pixel_at(whole, x + 400, y))
          << "(" << x << ", " << y << ")";
    }
  }
}

TEST(FillDisc, HandlesEmptyAndExtremeDiscs) {
  const Canvas untouched = background_canvas();
  Canvas canvas = background_canvas();
  fill_disc(canvas, {400, 400}, 0, kOrange);
  fill_disc(canvas, {400, 400}, -5, kOrange);
  // Both discs end left of the canvas: this one reaches only to about -1073741825, the next to
  // about -40.
  fill_disc(canvas, {INT32_MIN, INT32_MIN}, INT32_MAX / 2, kOrange);
  fill_disc(canvas, {-100, 400}, 60, kOrange);
  EXPECT_TRUE(same_pixels(canvas, untouched));
  // A disc larger than the plane's half covers the whole canvas.
  fill_disc(canvas, {INT32_MAX, INT32_MIN}, INT32_MAX, kOrange);
  // This disc does the covering. The one before it is centred about 3.04e9 from the canvas,
  // farther than its radius of 2147483647.
  fill_disc(canvas, {400, 450}, INT32_MAX, kOrange);
  for (std::int32_t y = 0; y < kCanvasHeight; y += 3) {
    for (std::int32_t x = 0; x < kCanvasWidth; x += 3) {
      ASSERT_EQ(pixel_at(canvas, x, y), kOrangeRgb) << "(" << x << ", " << y << ")";
    }
  }
}

// The discs' spans, pinned bit for bit, since the picture must not move
// between machines or builds. Every coverage comes from |dx| and |dy|, so
// for radii up to the pattern's limit the quadrant dx, dy >= 0, shown a
// canvas at a time, holds every number the disc has; the centred disc adds
// the other quadrants' spans. Beyond the limit: discs whose rim crosses the
// canvas straight and at a slant.
TEST(Disc, GivesItsPinnedSpans) {
  ShapeRasteriser shapes;
  Digest small;
  for (std::int32_t r = 1; r <= 2048; ++r) {
    for (const Span& s : shapes.disc({400, 450}, r)) small.add(s);
    // Moving the centre by whole canvases tiles the quadrant. Radius 2048 takes x of 0, 800 and
    // 1600 and y of 0, 900 and 1800; views past the rim, such as (1600, 1800), add nothing. The
    // digest depends on the order of these loops.
    for (std::int32_t y = 0; y <= r; y += kCanvasHeight) {
      for (std::int32_t x = 0; x <= r; x += kCanvasWidth) {
        for (const Span& s : shapes.disc({-x, -y}, r)) small.add(s);
      }
    }
  }
  EXPECT_EQ(small.value, 16248088848913514494u);
  Digest large;
  // The radius is 64 bits wide so that sums such as 300 + r cannot overflow before they are
  // clamped. For INT32_MAX the clamp moves the disc's top from 300 to 0, still on the canvas.
  for (const std::int64_t r : {2049, 2500, 4097, 10007, 65536, 1000003, 123456789, INT32_MAX}) {
    const auto at = [](std::int64_t v) {
      return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // Since 0.6 and 0.8 are the sides of a right triangle with hypotenuse 1, the rim passes close
    // to (400, 450). Radius 2500 puts the centre at (-1100, -1550).
    const std::int64_t slant = std::int64_t(double(r) * 0.6);
    const PixelPoint centres[] = {{400, 450},
                                  {at(700 - r), 450},
                                  {400, at(300 + r)},
                                  {at(400 - slant), at(450 - std::int64_t(double(r) * 0.8))}};
    for (const PixelPoint c : centres) {
      const auto spans = shapes.disc(c, std::int32_t(r));
      // Names the disc that went missing, which the digest alone could not tell.
      EXPECT_FALSE(spans.empty()) << "r " << r << " at (" << c.x << ", " << c.y << ")";
      for (const Span& s : spans) large.add(s);
    }
  }
  EXPECT_EQ(large.value, 10201883213180099777u);
}

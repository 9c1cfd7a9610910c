#include "picture/visible/stroke_reach.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "picture/raster.h"
#include "picture/shapes.h"

void stroke_reach(PixelPoint a, PixelPoint b, std::uint32_t width, std::int32_t band,
                  std::vector<RowReach>& reach) {
  reach.clear();
  const auto outline = stroke_outline(a, b, width);
  if (!outline) return;
  const std::array<PixelPoint, 4>& v = *outline;

  // The outline's edges that are not horizontal, top end first, each marked as
  // bounding the shape on its left or on its right. With the shoelace sum
  // positive (y downward), edges going down bound the right side.
  struct Edge : EdgeSegment {
    bool left;
  };
  // Bands give only outer ranges, which need neither which side an edge
  // bounds nor whether the outline is convex.
  double twice_area = 0.0;
  for (std::size_t i = 0; i < 4 && band == 1; ++i) {
    const PixelPoint p = v[i];
    const PixelPoint q = v[(i + 1) % 4];
    twice_area += double(p.x) * double(q.y) - double(q.x) * double(p.y);
  }
  // The inner ranges rely on one left and one right edge at every height,
  // which holds for a convex outline; rounded corners of a very thin stroke
  // can fold it, and then no pixel is promised.
  bool convex = band == 1 && twice_area != 0.0;
  for (std::size_t i = 0; i < 4 && convex; ++i) {
    const PixelPoint p = v[i];
    const PixelPoint q = v[(i + 1) % 4];
    const PixelPoint r = v[(i + 2) % 4];
    const double cross = (double(q.x) - double(p.x)) * (double(r.y) - double(q.y)) -
                         (double(q.y) - double(p.y)) * (double(r.x) - double(q.x));
    if (cross != 0.0 && (cross > 0.0) != (twice_area > 0.0)) convex = false;
  }
  std::array<Edge, 4> edges{};
  std::size_t count = 0;
  std::array<std::size_t, 2> sides{};  // the long sides' places among the edges
  double top = v[0].y;
  double bottom = v[0].y;
  for (std::size_t i = 0; i < 4; ++i) {
    const PixelPoint p = v[i];
    const PixelPoint q = v[(i + 1) % 4];
    top = std::min(top, double(p.y));
    bottom = std::max(bottom, double(p.y));
    if (p.y == q.y) continue;
    if (i % 2 == 0) sides[i / 2] = count;
    const bool down = q.y > p.y;
    const bool left = down != (twice_area > 0.0);
    edges[count++] =
        down ? Edge{EdgeSegment::between(double(p.x), double(p.y), double(q.x), double(q.y)), left}
             : Edge{EdgeSegment::between(double(q.x), double(q.y), double(p.x), double(p.y)), left};
  }
  const bool inner_wanted = band == 1 && convex;
  // Bands give only outer ranges. A band that neither end of the stroke
  // reaches is crossed by its two long sides (a + h to b + h, and a - h to
  // b - h) alone, and only they are clipped to it.
  const bool two_sides = band > 1 && v[0].y != v[1].y && v[3].y != v[2].y;
  // The rows of the two ends, from the upper corner to the lower.
  const double end_b0 = std::min(v[1].y, v[2].y);
  const double end_b1 = std::max(v[1].y, v[2].y);
  const double end_a0 = std::min(v[3].y, v[0].y);
  const double end_a1 = std::max(v[3].y, v[0].y);
  auto first_row = static_cast<std::int64_t>(std::max(std::floor(top), 0.0));
  first_row -= first_row % band;
  const auto end_row =
      static_cast<std::int64_t>(std::min(std::ceil(bottom), double(kCanvasHeight)));
  // Columns of the canvas at or left of x, and at or right of x. Clamping
  // first keeps x at 0 or above, where truncation is the floor, and spares
  // the library's floor and ceil.
  const auto column_floor = [](double x) {
    return std::int32_t(std::clamp(x, 0.0, double(kCanvasWidth)));
  };
  const auto column_ceil = [](double x) {
    const double clamped = std::clamp(x, 0.0, double(kCanvasWidth));
    const auto truncated = std::int32_t(clamped);
    return truncated + (double(truncated) < clamped ? 1 : 0);
  };
  for (std::int64_t row = first_row; row < end_row; row += band) {
    const double band_top = double(row);
    const double band_bottom = double(std::min<std::int64_t>(row + band, kCanvasHeight));
    double outer_min = std::numeric_limits<double>::infinity();
    double outer_max = -outer_min;
    double inner_min = -outer_min;  // the largest left edge x within the band
    double inner_max = outer_min;   // the smallest right edge x within the band
    const bool middle = two_sides && !(band_top < end_b1 && end_b0 < band_bottom) &&
                        !(band_top < end_a1 && end_a0 < band_bottom);
    const auto clip = [&](const Edge& e) {
      const double t0 = std::max(e.y0, band_top);
      const double t1 = std::min(e.y1, band_bottom);
      if (t0 >= t1) return;
      const double xa = e.x_at(t0);
      const double xb = e.x_at(t1);
      const double low = std::min(xa, xb);
      const double high = std::max(xa, xb);
      outer_min = std::min(outer_min, low);
      outer_max = std::max(outer_max, high);
      if (!inner_wanted) return;
      if (e.left) {
        inner_min = std::max(inner_min, high);
      } else {
        inner_max = std::min(inner_max, low);
      }
    };
    if (middle) {
      // As clip, outer ranges only; without x_at's own ends, which at
      // worst widens a range by a column where an end lies on one.
      for (const std::size_t i : sides) {
        const Edge& e = edges[i];
        const double t0 = std::max(e.y0, band_top);
        const double t1 = std::min(e.y1, band_bottom);
        if (t0 >= t1) continue;
        const double xa = e.x0 + (t0 - e.y0) * e.slope;
        const double xb = e.x0 + (t1 - e.y0) * e.slope;
        outer_min = std::min(outer_min, std::min(xa, xb));
        outer_max = std::max(outer_max, std::max(xa, xb));
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) clip(edges[i]);
    }
    if (!(outer_min < outer_max)) continue;
    RowReach r;
    r.y = std::int32_t(row);
    r.outer_x0 = column_floor(outer_min);
    r.outer_x1 = column_ceil(outer_max);
    if (inner_wanted && band_top >= top && band_bottom <= bottom) {
      r.inner_x0 = column_ceil(inner_min);
      r.inner_x1 = column_floor(inner_max);
    }
    if (r.inner_x0 >= r.inner_x1) r.inner_x0 = r.inner_x1 = 0;
    if (r.outer_x0 < r.outer_x1) reach.push_back(r);
  }
}

#include "picture/visible/stroke_reach.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "picture/polygon_cells.h"
#include "picture/shapes.h"

// Each band's columns are those between the least and the greatest column
// of the outline's edges clipped to the band's rows: the outline is a
// quadrilateral, so it lies between them, and its spans lie within it.
void stroke_reach(PixelPoint a, PixelPoint b, std::uint32_t width, std::int32_t band,
                  std::vector<RowReach>& reach) {
  reach.clear();
  const auto outline = stroke_outline(a, b, width);
  if (!outline) return;
  const std::array<PixelPoint, 4>& v = *outline;

  // The outline's edges that are not horizontal, top end first.
  std::array<EdgeSegment, 4> edges{};
  std::size_t count = 0;
  double top = v[0].y;
  double bottom = v[0].y;
  for (std::size_t i = 0; i < 4; ++i) {
    const PixelPoint p = v[i];
    const PixelPoint q = v[(i + 1) % 4];
    top = std::min(top, double(p.y));
    bottom = std::max(bottom, double(p.y));
    if (p.y == q.y) continue;
    edges[count++] = q.y > p.y
                         ? EdgeSegment::between(double(p.x), double(p.y), double(q.x), double(q.y))
                         : EdgeSegment::between(double(q.x), double(q.y), double(p.x), double(p.y));
  }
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
    double least = std::numeric_limits<double>::infinity();
    double greatest = -least;
    for (std::size_t i = 0; i < count; ++i) {
      const EdgeSegment& e = edges[i];
      const double t0 = std::max(e.y0, band_top);
      const double t1 = std::min(e.y1, band_bottom);
      if (t0 >= t1) continue;
      const double xa = e.x_at(t0);
      const double xb = e.x_at(t1);
      least = std::min(least, std::min(xa, xb));
      greatest = std::max(greatest, std::max(xa, xb));
    }
    if (!(least < greatest)) continue;
    const RowReach r{std::int32_t(row), column_floor(least), column_ceil(greatest)};
    if (r.x0 < r.x1) reach.push_back(r);
  }
}

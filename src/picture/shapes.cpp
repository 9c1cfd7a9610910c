// Strokes and discs as coverage spans.
//
// A stroke is its outline, a quadrilateral with corners on whole pixels,
// handed to the polygon rasteriser, which computes each pixel's covered
// fraction exactly from signed areas and starts from a canonical corner, so
// that the stroke from a to b and the stroke from b to a give the same spans.
//
// A disc of radius r around pixel (cx, cy) is the circle about that pixel's
// centre. Pixel (cx + k, cy + j) is the square [k - 1/2, k + 1/2] x
// [j - 1/2, j + 1/2] relative to the centre, and its coverage is the exact
// area of the circle inside that square. Every number is computed from |k|
// and |j|, so the disc is symmetric about its row and column bit for bit.
// A row's pixels fall in three groups: those whose far corner lies inside
// the circle (coverage 1, one span), those whose near side lies beyond it
// (untouched), and the few the circle cuts, whose area is found with
// F(x, y), the area of the circle inside [0, x] x [0, y]:
//   F(x, y) = x y                              when x^2 + y^2 <= r^2,
//           = y xc + G(min(x, r)) - G(xc)      otherwise, xc = sqrt(r^2 - y^2),
// where G(t) = (t sqrt(r^2 - t^2) + r^2 asin(t / r)) / 2 is the area under the
// quarter circle from 0 to t. A square's area is then F at its far corner,
// less F at the two mixed corners, plus F at its near corner.
//
// The spans of one radius, relative to the centre, are worked out once and
// kept, since the picture paints many discs of one radius. A disc far larger
// than the canvas is worked out row by row for the canvas's rows and columns
// only, so its cost is bounded by the canvas, not by its radius.
#include "picture/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Discs up to this radius keep their span pattern; larger ones (which cover
// the canvas many times over) are computed within the canvas each time.
constexpr std::int64_t kPatternRadiusLimit = 2048;  // pixels
// Halves away from zero.
std::int32_t round_to_int32(double v) { return saturate_to_int32(std::round(v)); }

// dx^2 + dy^2, formed exactly in 64 bits and then converted, as long as it
// fits; only ends near opposite corners of the 32-bit plane overflow, and
// there the sum is formed in doubles.
double sum_of_squares(std::int64_t dx, std::int64_t dy) {
  const std::uint64_t ax = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
  const std::uint64_t ay = static_cast<std::uint64_t>(dy < 0 ? -dy : dy);
  const std::uint64_t sx = ax * ax;  // each below 2^64, since |dx|, |dy| < 2^32
  const std::uint64_t sy = ay * ay;
  if (sx <= std::numeric_limits<std::uint64_t>::max() - sy) return static_cast<double>(sx + sy);
  return static_cast<double>(ax) * static_cast<double>(ax) +
         static_cast<double>(ay) * static_cast<double>(ay);
}

// The area of the circle of radius r about the origin inside [0, x] x [0, y].
class QuarterArea {
 public:
  explicit QuarterArea(double r) : r_(r), r2_(r * r) {}

  double operator()(double x, double y) const {
    if (x * x + y * y <= r2_) return x * y;
    if (y >= r_) return under_arc(std::min(x, r_));
    const double xc = std::sqrt(r2_ - y * y);
    return y * xc + under_arc(std::min(x, r_)) - under_arc(xc);
  }

 private:
  // The area under the quarter circle from 0 to t, for 0 <= t <= r.
  double under_arc(double t) const {
    const double ratio = std::min(t / r_, 1.0);
    return 0.5 * (t * std::sqrt(std::max(r2_ - t * t, 0.0)) + r2_ * std::asin(ratio));
  }

  double r_;
  double r2_;
};

// The coverage of the pixel at offsets k, j >= 0 from the centre pixel.
double pixel_coverage(const QuarterArea& area, std::int64_t k, std::int64_t j) {
  // The circle is symmetric about the diagonal too; one order of k and j
  // makes the numbers so.
  if (k < j) std::swap(k, j);
  const double x0 = k == 0 ? 0.0 : double(k) - 0.5;
  const double x1 = double(k) + 0.5;
  const double y0 = j == 0 ? 0.0 : double(j) - 0.5;
  const double y1 = double(j) + 0.5;
  // A square across an axis is twice its half on the positive side.
  const double factor = (k == 0 ? 2.0 : 1.0) * (j == 0 ? 2.0 : 1.0);
  const double a = (area(x1, y1) - area(x0, y1) - area(x1, y0) + area(x0, y0)) * factor;
  return std::clamp(a, 0.0, 1.0);
}

}  // namespace

double stroke_outline_reach(std::uint32_t width) {
  // The corners lie half the width from the ends, each coordinate then
  // rounded by at most half a pixel; the outline is their convex hull.
  return double(width) / 2.0 + 0.7071067811865476;
}

std::optional<std::array<PixelPoint, 4>> stroke_outline(PixelPoint a, PixelPoint b,
                                                        std::uint32_t width) {
  if (a == b) return std::nullopt;
  const std::int64_t dx = std::int64_t{b.x} - a.x;
  const std::int64_t dy = std::int64_t{b.y} - a.y;
  const double len = std::sqrt(sum_of_squares(dx, dy));
  const double w = width;
  const double hx = ((-static_cast<double>(dy) / len) * w) * 0.5;
  const double hy = ((static_cast<double>(dx) / len) * w) * 0.5;
  const auto corner = [](PixelPoint p, double ox, double oy) {
    return PixelPoint{round_to_int32(p.x + ox), round_to_int32(p.y + oy)};
  };
  return std::array<PixelPoint, 4>{corner(a, hx, hy), corner(b, hx, hy), corner(b, -hx, -hy),
                                   corner(a, -hx, -hy)};
}

std::span<const Span> ShapeRasteriser::stroke(PixelPoint a, PixelPoint b, std::uint32_t width,
                                              std::int32_t row_begin, std::int32_t row_end) {
  spans_.clear();
  const auto outline = stroke_outline(a, b, width);
  if (outline) rasteriser_.fill_polygon(*outline, spans_, row_begin, row_end);
  return spans_;
}

bool ShapeRasteriser::take_stroke(PixelPoint a, PixelPoint b, std::uint32_t width) {
  const auto outline = stroke_outline(a, b, width);
  if (!outline) return rasteriser_.take_polygon({});  // takes nothing
  return rasteriser_.take_polygon(*outline);
}

std::span<const RowReach> ShapeRasteriser::stroke_reach(PixelPoint a, PixelPoint b,
                                                        std::uint32_t width, std::int32_t band,
                                                        std::int32_t row_begin,
                                                        std::int32_t row_end) {
  reach_.clear();
  const auto outline = stroke_outline(a, b, width);
  if (!outline) return reach_;
  const std::array<PixelPoint, 4>& v = *outline;

  // The outline's edges that are not horizontal, top end first, each marked as
  // bounding the shape on its left or on its right. With the shoelace sum
  // positive (y downward), edges going down bound the right side.
  struct Edge {
    double x0, y0, x1, y1;
    bool left;
    double slope = (x1 - x0) / (y1 - y0);
    double x_at(double y) const {
      if (y == y0) return x0;
      if (y == y1) return x1;
      return x0 + (y - y0) * slope;
    }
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
    edges[count++] = down ? Edge{double(p.x), double(p.y), double(q.x), double(q.y), left}
                          : Edge{double(q.x), double(q.y), double(p.x), double(p.y), left};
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
  auto first_row = static_cast<std::int64_t>(std::max(std::floor(top), double(row_begin)));
  first_row -= first_row % band;
  const auto end_row = static_cast<std::int64_t>(
      std::min(std::ceil(bottom), double(std::min(row_end, kCanvasHeight))));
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
    if (r.outer_x0 < r.outer_x1) reach_.push_back(r);
  }
  return reach_;
}

void ShapeRasteriser::disc_row(std::int64_t radius, std::int64_t dy, std::int64_t from,
                               std::int64_t to, std::vector<Offset>& out) const {
  const std::int64_t j = dy < 0 ? -dy : dy;
  const double r = double(radius);
  const double near = j == 0 ? 0.0 : double(j) - 0.5;
  const double far = double(j) + 0.5;
  if (near >= r) return;
  // The widest and narrowest half-chords of the circle within the row.
  const double outer = std::sqrt(r * r - near * near);
  const double inner = far < r ? std::sqrt(r * r - far * far) : 0.0;
  // Pixels up to `full` from the centre column lie wholly inside; pixels up to
  // `reach` are touched.
  const std::int64_t full = inner >= 0.5 ? std::int64_t(std::floor(inner - 0.5)) : -1;
  const std::int64_t reach =
      std::min<std::int64_t>(std::int64_t(std::ceil(outer + 0.5)) - 1, radius);
  const QuarterArea area(r);
  const auto partial = [&](std::int64_t k) {
    const double coverage = pixel_coverage(area, k < 0 ? -k : k, j);
    if (coverage >= kMinCoverage) out.push_back(Offset{dy, k, 1, coverage});
  };
  // Left of the full run (or of the centre column when there is none).
  const std::int64_t left_end = full >= 0 ? -full : 0;
  for (std::int64_t k = std::max(-reach, from); k < std::min(left_end, to); ++k) partial(k);
  if (full >= 0) {
    const std::int64_t first = std::max(-full, from);
    const std::int64_t last = std::min(full + 1, to);
    if (first < last) out.push_back(Offset{dy, first, last - first, 1.0});
  }
  for (std::int64_t k = std::max(full + 1, from); k < std::min(reach + 1, to); ++k) partial(k);
}

std::span<const Span> ShapeRasteriser::disc(PixelPoint centre, std::int32_t radius,
                                            std::int32_t row_begin, std::int32_t row_end) {
  spans_.clear();
  if (radius <= 0) return spans_;
  const std::int64_t r = radius;
  const std::int64_t cx = centre.x;
  const std::int64_t cy = centre.y;
  // Rows and columns of the canvas, relative to the centre.
  const std::int64_t top = -cy;
  const std::int64_t bottom = kCanvasHeight - cy;
  const std::int64_t left = -cx;
  const std::int64_t right = kCanvasWidth - cx;
  if (r < top || -r >= bottom || r < left || -r >= right) return spans_;

  std::span<const Offset> offsets;
  if (r <= kPatternRadiusLimit) {
    if (pattern_radius_ != r) {
      pattern_.clear();
      for (std::int64_t dy = -r; dy <= r; ++dy) disc_row(r, dy, -r, r + 1, pattern_);
      pattern_radius_ = r;
    }
    offsets = pattern_;
  } else {
    offsets_.clear();
    for (std::int64_t dy = std::max(-r, top); dy < std::min(r + 1, bottom); ++dy) {
      disc_row(r, dy, left, right, offsets_);
    }
    offsets = offsets_;
  }
  for (const Offset& o : offsets) {
    const std::int64_t y = cy + o.dy;
    if (y < std::max(row_begin, 0) || y >= std::min(row_end, kCanvasHeight)) continue;
    const std::int64_t x0 = std::max<std::int64_t>(cx + o.dx, 0);
    const std::int64_t x1 = std::min<std::int64_t>(cx + o.dx + o.len, kCanvasWidth);
    if (x0 >= x1) continue;
    spans_.push_back(Span{std::int32_t(y), std::int32_t(x0), std::int32_t(x1 - x0), o.coverage});
  }
  return spans_;
}

void stroke_line(Canvas& canvas, PixelPoint a, PixelPoint b, Colour colour, std::uint32_t width) {
  ShapeRasteriser shapes;
  blend_spans(canvas, shapes.stroke(a, b, width), colour);
}

void fill_disc(Canvas& canvas, PixelPoint centre, std::int32_t radius, Colour colour) {
  ShapeRasteriser shapes;
  blend_spans(canvas, shapes.disc(centre, radius), colour);
}

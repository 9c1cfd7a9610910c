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
// quarter circle from 0 to t, with the correctly rounded arcsine of
// picture/trig.h, the same on every machine. A square's area is then F at
// its far corner, less F at the two mixed corners, plus F at its near
// corner.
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

#include "picture/trig.h"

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

}  // namespace

// The area of the circle of radius r about the origin inside [0, x] x [0, y]
// for x and y whole or halves, and from it each pixel's covered fraction.
class ShapeRasteriser::CircleAreas {
 public:
  explicit CircleAreas(std::int64_t radius) : radius_(radius), r_(double(radius)), r2_(r_ * r_) {}

  std::int64_t radius() const { return radius_; }

  // The coverage of the pixel at offsets k, j >= 0 from the centre pixel.
  double coverage(std::int64_t k, std::int64_t j) const {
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

 private:
  double area(double x, double y) const {
    if (x * x + y * y <= r2_) return x * y;
    const double x_end = std::min(x, r_);
    if (y >= r_) return under_arc(x_end);
    const double xc = std::sqrt(r2_ - y * y);
    return y * xc + under_arc(x_end) - under_arc(xc);
  }

  // The area under the quarter circle from 0 to t, for 0 <= t <= r.
  double under_arc(double t) const {
    const double ratio = std::min(t / r_, 1.0);
    return 0.5 * (t * std::sqrt(std::max(r2_ - t * t, 0.0)) + r2_ * arcsine(ratio));
  }

  std::int64_t radius_;
  double r_;
  double r2_;
};

double stroke_outline_reach(std::uint32_t width) {
  // The corners lie half the width from the ends, each coordinate then
  // rounded by at most half a pixel; the outline is their convex hull.
  return double(width) / 2.0 + kHalfPixelDiagonal;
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

std::span<const Span> ShapeRasteriser::stroke(PixelPoint a, PixelPoint b, std::uint32_t width) {
  spans_.clear();
  const auto outline = stroke_outline(a, b, width);
  if (outline) rasteriser_.fill_polygon(*outline, spans_);
  return spans_;
}

void ShapeRasteriser::disc_row(const CircleAreas& areas, std::int64_t dy, std::int64_t from,
                               std::int64_t to, std::vector<Offset>& out) const {
  const std::int64_t j = dy < 0 ? -dy : dy;
  const std::int64_t radius = areas.radius();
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
  const auto partial = [&](std::int64_t k) {
    const double coverage = areas.coverage(k < 0 ? -k : k, j);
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

std::span<const Span> ShapeRasteriser::disc(PixelPoint centre, std::int32_t radius) {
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
      const CircleAreas areas(r);
      for (std::int64_t dy = -r; dy <= r; ++dy) disc_row(areas, dy, -r, r + 1, pattern_);
      pattern_radius_ = r;
    }
    offsets = pattern_;
  } else {
    offsets_.clear();
    const CircleAreas areas(r);
    for (std::int64_t dy = std::max(-r, top); dy < std::min(r + 1, bottom); ++dy) {
      disc_row(areas, dy, left, right, offsets_);
    }
    offsets = offsets_;
  }
  for (const Offset& o : offsets) {
    const std::int64_t y = cy + o.dy;
    if (y < 0 || y >= kCanvasHeight) continue;
    const std::int64_t x0 = std::max<std::int64_t>(cx + o.dx, 0);
    const std::int64_t x1 = std::min<std::int64_t>(cx + o.dx + o.len, kCanvasWidth);
    if (x0 >= x1) continue;
    spans_.push_back(Span{std::int32_t(y), std::int32_t(x0), std::int32_t(x1 - x0), o.coverage});
  }
  return spans_;
}

void stroke_line(Canvas& canvas, PixelPoint a, PixelPoint b, OpaqueColour colour, std::uint32_t width) {
  ShapeRasteriser shapes;
  blend_spans(canvas, shapes.stroke(a, b, width), colour);
}

void fill_disc(Canvas& canvas, PixelPoint centre, std::int32_t radius, OpaqueColour colour) {
  ShapeRasteriser shapes;
  blend_spans(canvas, shapes.disc(centre, radius), colour);
}

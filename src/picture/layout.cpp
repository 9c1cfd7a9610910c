// The circular layout. Every step is spelt out so that each position is one
// fixed sequence of IEEE operations: the angle is i * 6.283185307179586
// (the double nearest 2pi) divided by n, multiplied first; then
// x = cos * 300 + 400 and y = sin * 300 + 400, each product rounded before the
// sum. Fusing a product and a sum into one multiply-add would change the last
// bits, which the tests pin down (the y of index 2 of 4 is 400.00000000000006,
// not 400).
#include "picture/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadius = 300.0;  // logical units
constexpr double kCentre = 400.0;  // logical units, on both axes

}  // namespace

LogicalPoint circle_place(std::size_t record, std::size_t records) {
  const double angle = static_cast<double>(record) * kTwoPi / static_cast<double>(records);
  // Rounded one operation at a time, in the stated order.
  const double x_offset = std::cos(angle) * kRadius;
  const double y_offset = std::sin(angle) * kRadius;
  return LogicalPoint{x_offset + kCentre, y_offset + kCentre};
}

namespace {

// How far inside a pixel an estimate of a place must lie to be taken.
constexpr double kMargin = 1e-6;

// One axis of the chart as map_axis maps it, for coordinates known to
// within far less than a pixel.
struct AxisMap {
  double start;
  double length;  // end - start
  double span;    // hi - lo, in pixels
  std::int32_t lo;

  // Whether an estimate within 1e-12 of a coordinate lies within far less
  // than kMargin of it in pixels: at most 1,000 pixels a unit (a chart from
  // make_chart has about one).
  bool fine_enough() const { return std::fabs(span / length) <= 1000.0; }

  // The pixel of a coordinate whose estimate is `v`, when the estimate lies
  // more than kMargin inside one: the mapping only steps at a pixel's edge,
  // and a coordinate within far less than kMargin of `v` steps nowhere in
  // between. The sums are those of map_axis, in its order; below a million
  // pixels from `lo`, where the estimate lies (a chart's are within a few
  // thousand), their rounding adds less than 1e-9.
  std::optional<std::int32_t> pixel(double v) const {
    double k = (v - start) / length * span;
    if (span == 0 || !(std::fabs(k) < 1e6)) return std::nullopt;
    // Rounded down past the nudge (up, when the axis runs backwards), as
    // map_axis rounds, here by truncation, as std::floor is a call: where
    // truncating rounds the other way, the part left over is below zero,
    // and the estimate is not taken.
    k = span > 0 ? k + 0.001 : k - 0.001;
    const auto whole = static_cast<std::int64_t>(k);
    const double inside =
        span > 0 ? k - static_cast<double>(whole) : static_cast<double>(whole) - k;
    if (!(inside >= kMargin && inside <= 1.0 - kMargin)) return std::nullopt;
    const std::int64_t sum = std::int64_t{lo} + whole;
    if (sum < INT32_MIN || sum > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(sum);
  }
};

}  // namespace

// The sine and cosine of each angle follow from those of the angle before
// by one turn through the angle between records, which errs by a few units
// in the last place at each turn; they are worked out afresh every
// kFreshEvery records. So an estimate lies within 1e-12 of its place's
// coordinate (at most 7e-13 up to ten million records), where a pixel is
// about one unit wide: it is taken where it lies more than kMargin inside a
// pixel, and any other place is worked out as circle_place and to_pixel do,
// which comes to about three places in a million. On a chart of far smaller
// units, every place is.
std::vector<PixelPoint> circle_pixels(const Chart& chart, std::size_t records) {
  constexpr std::size_t kFreshEvery = 16;
  const Pane& area = chart.plotting_area;
  const AxisMap x_axis{chart.x_start, chart.x_end - chart.x_start,
                       static_cast<double>(std::int64_t{area.x1} - 1 - area.x0), area.x0};
  const AxisMap y_axis{chart.y_start, chart.y_end - chart.y_start,
                       static_cast<double>(std::int64_t{area.y0} - (std::int64_t{area.y1} - 1)),
                       area.y1 - 1};
  const double step = kTwoPi / static_cast<double>(records);
  const double step_cos = std::cos(step);
  const double step_sin = std::sin(step);
  const bool estimate = x_axis.fine_enough() && y_axis.fine_enough();
  std::vector<PixelPoint> pixels(records);
  double cos_r = 1.0;
  double sin_r = 0.0;
  for (std::size_t r = 0; r < records; ++r) {
    if (r % kFreshEvery == 0) {
      const double angle = static_cast<double>(r) * kTwoPi / static_cast<double>(records);
      cos_r = std::cos(angle);
      sin_r = std::sin(angle);
    } else {
      const double turned = cos_r * step_cos - sin_r * step_sin;
      sin_r = sin_r * step_cos + cos_r * step_sin;
      cos_r = turned;
    }
    std::optional<std::int32_t> px;
    std::optional<std::int32_t> py;
    if (estimate) {
      px = x_axis.pixel(cos_r * kRadius + kCentre);
      py = y_axis.pixel(sin_r * kRadius + kCentre);
    }
    if (px && py) {
      pixels[r] = PixelPoint{std::clamp(*px, area.x0, area.x1), std::clamp(*py, area.y0, area.y1)};
    } else {
      const LogicalPoint at = circle_place(r, records);
      pixels[r] = to_pixel(chart, at.x, at.y);
    }
  }
  return pixels;
}

Positions place_on_circle(std::span<const std::uint64_t> ids) {
  return Positions(RecordIndex(ids));
}

Positions place_on_circle(RecordIndex index) { return Positions(std::move(index)); }

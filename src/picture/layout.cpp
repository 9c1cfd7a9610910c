// The circular layout. Every step is spelt out so that each position is one
// fixed sequence of IEEE operations: the angle is i * 6.283185307179586
// (the double nearest 2pi) divided by n, multiplied first; its sine and
// cosine are the correctly rounded ones (picture/trig.h), not the C
// library's, whose last bits differ between libraries and processors; then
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

#include "picture/trig.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadius = 300.0;  // logical units
constexpr double kCentre = 400.0;  // logical units, on both axes

}  // namespace

double circle_angle(std::size_t record, std::size_t records) {
  return static_cast<double>(record) * kTwoPi / static_cast<double>(records);
}

LogicalPoint circle_place(std::size_t record, std::size_t records) {
  const SineCosine turn = sine_cosine(circle_angle(record, records));
  // Rounded one operation at a time, in the stated order.
  const double x_offset = turn.cosine * kRadius;
  const double y_offset = turn.sine * kRadius;
  return LogicalPoint{x_offset + kCentre, y_offset + kCentre};
}

namespace {

// How far inside a pixel an estimate of a place must lie to be taken.
constexpr double kMargin = 1e-6;

// One axis of the chart as map_axis maps it, for coordinates known to
// within far less than a pixel.
struct AxisMap {
  explicit AxisMap(const ChartAxis& axis)
      : start(axis.start), end(axis.end), span(std::int64_t{axis.hi} - axis.lo), lo(axis.lo) {}

  double start;
  double end;
  std::int64_t span;  // hi - lo
  std::int32_t lo;

  // Whether an estimate within 1e-12 of a coordinate lies within far less
  // than kMargin of it in pixels: at most 1,000 pixels a unit (a chart from
  // make_chart has about one).
  bool fine_enough() const {
    return std::fabs(static_cast<double>(span) / (end - start)) <= 1000.0;
  }

  // The pixel of a coordinate whose estimate is `v`, when the estimate lies
  // more than kMargin inside one: the mapping only steps at a pixel's edge,
  // and a coordinate within far less than kMargin of `v` steps nowhere in
  // between. Below a million pixels from `lo`, where the estimate lies (a
  // chart's are within a few thousand), the rounding of axis_offset's sums
  // adds less than 1e-9.
  std::optional<std::int32_t> pixel(double v) const {
    const double k = axis_offset(v, start, end, span);
    if (span == 0 || !(std::fabs(k) < 1e6)) return std::nullopt;
    // Rounded as map_axis rounds, here by truncation, as std::floor is a
    // call: where truncating rounds the other way, the part left over is
    // below zero, and the estimate is not taken.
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
  const AxisMap x_axis(chart_x_axis(chart));
  const AxisMap y_axis(chart_y_axis(chart));
  const SineCosine step = sine_cosine(kTwoPi / static_cast<double>(records));
  const bool estimate = x_axis.fine_enough() && y_axis.fine_enough();
  std::vector<PixelPoint> pixels(records);
  double cos_r = 1.0;
  double sin_r = 0.0;
  for (std::size_t r = 0; r < records; ++r) {
    if (r % kFreshEvery == 0) {
      const SineCosine fresh = sine_cosine(circle_angle(r, records));
      cos_r = fresh.cosine;
      sin_r = fresh.sine;
    } else {
      const double turned = cos_r * step.cosine - sin_r * step.sine;
      sin_r = sin_r * step.cosine + cos_r * step.sine;
      cos_r = turned;
    }
    std::optional<std::int32_t> px;
    std::optional<std::int32_t> py;
    if (estimate) {
      px = x_axis.pixel(cos_r * kRadius + kCentre);
      py = y_axis.pixel(sin_r * kRadius + kCentre);
    }
    if (px && py) {
      pixels[r] = clamp_to_chart(chart, *px, *py);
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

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

std::vector<PixelPoint> circle_pixels(const Chart& chart, std::size_t records) {
  std::vector<PixelPoint> pixels;
  pixels.reserve(records);
  for (std::size_t r = 0; r < records; ++r) {
    const LogicalPoint at = circle_place(r, records);
    pixels.push_back(to_pixel(chart, at.x, at.y));
  }
  return pixels;
}

Positions place_on_circle(std::span<const std::uint64_t> ids) {
  return Positions(RecordIndex(ids));
}

Positions place_on_circle(RecordIndex index) { return Positions(std::move(index)); }

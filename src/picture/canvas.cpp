/*
 * Changes the canvas's pixels and maps logical chart points to pixel positions. Single pixels,
 * coverage spans and rectangles go through blend_run, which clips them before the unchecked inner
 * loop runs. For chart points, to_pixel maps each axis by itself and then clamps the pair to the
 * plotting area.
 */
#include "picture/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

Canvas::Canvas() : pixels_(kCanvasBytes, PageSize::kHuge) {}

Canvas::Canvas(OpaqueColour fill) : pixels_(kCanvasBytes, PageSize::kHuge) {
  std::uint8_t* const first = pixels_.data();
  for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
    first[3 * x] = fill.red;
    first[3 * x + 1] = fill.green;
    first[3 * x + 2] = fill.blue;
  }
  // Row 0 is the pattern for the others, so it must be complete before this loop, which starts at
  // 1 to keep source and target apart.
  for (std::int32_t y = 1; y < kCanvasHeight; ++y) std::memcpy(row(y), first, kCanvasWidth * 3);
}

// `other` must still have its pixels, as the copy reads all of them.
Canvas::Canvas(const Canvas& other) : pixels_(kCanvasBytes, PageSize::kHuge) {
  std::memcpy(pixels_.data(), other.pixels_.data(), kCanvasBytes);
}

Canvas& Canvas::operator=(const Canvas& other) {
  if (this != &other) {
    // Memory is taken only after take_pixels has emptied this canvas; otherwise the old pixels are
    // overwritten in place.
    if (!has_pixels()) pixels_ = PageMemory(kCanvasBytes, PageSize::kHuge);
    std::memcpy(pixels_.data(), other.pixels_.data(), kCanvasBytes);
  }
  return *this;
}

PageMemory Canvas::take_pixels() { return std::move(pixels_); }

void blend_run(Canvas& canvas, std::int32_t y, std::int32_t x, std::int32_t len,
               OpaqueColour colour, int level) {
  if (level <= 0 || len <= 0 || y < 0 || y >= kCanvasHeight) return;
  // The end is summed in 64 bits, as x + len may pass the 32-bit limit. A run at x = -5 with len
  // 10 becomes columns 0 to 4.
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + len, kCanvasWidth);
  if (first >= last) return;
  blend_run_on_canvas(canvas, y, static_cast<std::int32_t>(first),
                      static_cast<std::int32_t>(last - first), colour, level);
}

void put_pixel(Canvas& canvas, std::int32_t x, std::int32_t y, Colour colour) {
  if (x < 0 || y < 0 || x >= kCanvasWidth || y >= kCanvasHeight) return;
  blend_run(canvas, y, x, 1, colour.channels(), blend_level(colour.alpha));
}

void blend_spans(Canvas& canvas, std::span<const Span> spans, OpaqueColour colour) {
  for (const Span& span : spans) {
    blend_run(canvas, span.y, span.x, span.len, colour, blend_level(span.coverage));
  }
}

void fill_rect(Canvas& canvas, PixelPoint a, PixelPoint b, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue) {
  // A rectangle wholly outside ends up with its bounds crossed: corners at x 850 and 900 give x0 =
  // 850 and x1 = 800, and nothing is painted.
  const std::int32_t x0 = std::max(std::min(a.x, b.x), 0);
  const std::int32_t x1 = std::min(std::max(a.x, b.x), kCanvasWidth);
  const std::int32_t y0 = std::max(std::min(a.y, b.y), 0);
  const std::int32_t y1 = std::min(std::max(a.y, b.y), kCanvasHeight);
  if (x0 >= x1 || y0 >= y1) return;
  const OpaqueColour colour{red, green, blue};
  for (std::int32_t y = y0; y < y1; ++y) blend_run(canvas, y, x0, x1 - x0, colour, 256);
}

std::int32_t map_axis(double v, double start, double end, std::int32_t lo, std::int32_t hi) {
  const std::int64_t span = std::int64_t{hi} - lo;
  const double offset = axis_offset(v, start, end, span);
  // Rounds towards lo in both directions. With v = 400 on 0 to 800, pixels 10..789 give 389.501,
  // so 399; pixels 789..10 give -389.501, so 400.
  const double k = span > 0 ? std::floor(offset) : std::ceil(offset);
  const std::int64_t sum = std::int64_t{lo} + saturate_to_int32(k);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Chart make_chart(const Pane& pane) {
  constexpr std::int32_t kMargin = 10;  // pixels on every side
  return Chart{Pane{pane.x0 + kMargin, pane.y0 + kMargin, pane.x1 - kMargin, pane.y1 - kMargin}};
}

ChartAxis chart_x_axis(const Chart& chart) {
  const Pane& area = chart.plotting_area;
  return ChartAxis{chart.x_start, chart.x_end, area.x0, area.x1 - 1};
}

ChartAxis chart_y_axis(const Chart& chart) {
  const Pane& area = chart.plotting_area;
  // lo is the bottom row, so the span is negative and larger y values land higher up.
  return ChartAxis{chart.y_start, chart.y_end, area.y1 - 1, area.y0};
}

PixelPoint to_pixel(const Chart& chart, double x, double y) {
  const ChartAxis x_axis = chart_x_axis(chart);
  const ChartAxis y_axis = chart_y_axis(chart);
  return clamp_to_chart(chart, map_axis(x, x_axis.start, x_axis.end, x_axis.lo, x_axis.hi),
                        map_axis(y, y_axis.start, y_axis.end, y_axis.lo, y_axis.hi));
}

PixelPoint clamp_to_chart(const Chart& chart, std::int32_t x, std::int32_t y) {
  const Pane& area = chart.plotting_area;
  // std::clamp needs ordered bounds, so the pane given to make_chart must be at least 20 pixels
  // each way.
  return PixelPoint{std::clamp(x, area.x0, area.x1), std::clamp(y, area.y0, area.y1)};
}

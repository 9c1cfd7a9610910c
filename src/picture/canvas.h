// The picture's pixels: an 800 by 900 RGB canvas, the panes cut from it, the
// graph chart with its logical-to-pixel mapping, and the only code that
// changes pixels (opaque fills and coverage blending).
//
// Conventions, stated once for the whole picture:
// - Pixel coordinates are signed 32-bit, origin at the top-left pixel, x to
//   the right, y downward. Rectangles are half-open.
// - Pixel (x, y) occupies the unit square [x, x + 1) x [y, y + 1); shapes that
//   speak of "the pixel's centre" mean (x + 0.5, y + 0.5) in that space.
// - Logical chart coordinates are 64-bit floats from 0 to 800 on both axes,
//   y growing upward.
// - What the picture paints comes in an OpaqueColour: 8-bit red, green and
//   blue, never see-through. Shapes never blend: they hand coverage spans to
//   blend_spans, which turns a pixel's coverage into the same integer blend
//   as put_pixel gives a Colour of that opacity. So a pixel's blend is
//   see-through only where a shape covers part of it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/page_memory.h"

constexpr std::int32_t kCanvasWidth = 800;
constexpr std::int32_t kCanvasHeight = 900;
constexpr std::size_t kCanvasBytes =
    std::size_t{kCanvasWidth} * std::size_t{kCanvasHeight} * 3;  // 2,160,000

/// A colour that cannot be see-through: shapes, texts and fills are painted
/// in one. Four bytes aligned, so that an operation's colour is written and
/// copied as one word: written as 2 bytes and 1, it stalls the wider loads
/// that copy the operation right after.
struct alignas(4) OpaqueColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(OpaqueColour, OpaqueColour) = default;
};

/// A colour with an opacity, as put_pixel blends it onto one pixel.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  double alpha = 1.0;  // opacity: 1.0 opaque, 0.0 transparent
  constexpr OpaqueColour channels() const { return {red, green, blue}; }
};

constexpr OpaqueColour kBackground{38, 38, 36};

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(PixelPoint, PixelPoint) = default;
};

/// A half-open rectangle of the canvas: columns x0 to x1 - 1, rows y0 to
/// y1 - 1; empty when x0 >= x1 or y0 >= y1.
struct Pane {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  /// Whether the two share a pixel, when neither is empty.
  bool meets(const Pane& other) const {
    // Without branches: where it is asked, the outcomes vary from call to call.
    return (x0 < other.x1) & (other.x0 < x1) & (y0 < other.y1) & (other.y0 < y1);
  }
  friend bool operator==(const Pane&, const Pane&) = default;
};

constexpr Pane kUpperPane{0, 0, kCanvasWidth, 800};
constexpr Pane kLowerPane{0, 800, kCanvasWidth, kCanvasHeight};

/// A run of `len` pixels of row `y`, from column `x`, each covered by the
/// fraction `coverage` (0 to 1) of the shape that produced it.
struct Span {
  std::int32_t y = 0;
  std::int32_t x = 0;
  std::int32_t len = 0;
  double coverage = 0.0;
};

class Canvas {
 public:
  /// A canvas of 800 by 900 pixels with every byte 0.
  Canvas();
  /// A canvas of 800 by 900 pixels all of one colour; the pixel memory is
  /// written once.
  explicit Canvas(OpaqueColour fill);
  Canvas(const Canvas& other);
  Canvas& operator=(const Canvas& other);
  ~Canvas() = default;

  static constexpr std::uint32_t width() { return kCanvasWidth; }
  static constexpr std::uint32_t height() { return kCanvasHeight; }

  /// The pixel buffer: rows top to bottom, each 800 pixels of red, green, blue.
  std::span<std::uint8_t> bytes() { return {pixels_.data(), kCanvasBytes}; }
  std::span<const std::uint8_t> bytes() const { return {pixels_.data(), kCanvasBytes}; }
  std::uint8_t* row(std::int32_t y) { return pixels_.data() + std::size_t(y) * kCanvasWidth * 3; }
  const std::uint8_t* row(std::int32_t y) const {
    return pixels_.data() + std::size_t(y) * kCanvasWidth * 3;
  }

  /// Hands the pixel memory over, rows as bytes() gives them. The canvas is
  /// left without pixels: fit only to be asked has_pixels, assigned to, or
  /// destroyed.
  PageMemory take_pixels();
  /// False once take_pixels was called, until a canvas is assigned to it.
  bool has_pixels() const { return pixels_.data() != nullptr; }

 private:
  // Written whole as the canvas is made, so in huge pages.
  PageMemory pixels_;
};

/// A coverage below this blends to no change at any opacity.
constexpr double kMinCoverage = 1.0 / 256.0;

/// `v` truncated toward zero to a 32-bit integer, saturating at the 32-bit
/// limits; NaN gives 0.
inline std::int32_t saturate_to_int32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v >= double(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

/// The blend level of an opacity of 0 or more (not NaN): 256 paints the
/// colour opaque (255/256 or more), 0 leaves the pixel (below 1/256),
/// anything between blends by level / 256. Without a branch, for the
/// innermost loops.
inline int opacity_level(double opacity) {
  // Not negative, so truncation is the floor; scaling by 256 is exact.
  return opacity >= 255.0 / 256.0 ? 256 : static_cast<int>(opacity * 256.0);
}

/// The blend level of any opacity `alpha`: as opacity_level, and 0 for an
/// alpha of 0 or less, or NaN.
inline int blend_level(double alpha) { return alpha > 0.0 ? opacity_level(alpha) : 0; }

/// Puts `colour` on pixel (x, y) with the colour's opacity; off-canvas pixels
/// are dropped.
void put_pixel(Canvas& canvas, std::int32_t x, std::int32_t y, Colour colour);

/// Blends each pixel of a run by level (0 to 256, see blend_level). Off-canvas
/// parts are dropped.
void blend_run(Canvas& canvas, std::int32_t y, std::int32_t x, std::int32_t len,
               OpaqueColour colour, int level);

/// The blend of one channel at a level from 1 to 255, as put_pixel does it.
inline std::uint8_t blend_channel(std::uint8_t old, std::uint8_t target, int level) {
  if (old >= target) return static_cast<std::uint8_t>(old - (((old - target) * level) >> 8));
  return static_cast<std::uint8_t>(old + (((target - old) * level) >> 8));
}

/// blend_run for a run known to lie on the canvas, with a level from 1 to 256.
/// Always inlined: it is the inner loop of painting what shows.
[[gnu::always_inline]] inline void blend_run_on_canvas(Canvas& canvas, std::int32_t y,
                                                       std::int32_t x, std::int32_t len,
                                                       OpaqueColour colour, int level) {
  std::uint8_t* p = canvas.row(y) + std::size_t(x) * 3;
  std::uint8_t* const end = p + std::size_t(len) * 3;
  if (level >= 256) {
    for (; p != end; p += 3) {
      p[0] = colour.red;
      p[1] = colour.green;
      p[2] = colour.blue;
    }
    return;
  }
  for (; p != end; p += 3) {
    p[0] = blend_channel(p[0], colour.red, level);
    p[1] = blend_channel(p[1], colour.green, level);
    p[2] = blend_channel(p[2], colour.blue, level);
  }
}

/// Blends every span with `colour`, each pixel at its coverage as opacity,
/// exactly as put_pixel would.
void blend_spans(Canvas& canvas, std::span<const Span> spans, OpaqueColour colour);

/// Paints the half-open rectangle between corners a and b (in any order)
/// opaquely, clipped to the canvas.
void fill_rect(Canvas& canvas, PixelPoint a, PixelPoint b, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue);

/// Maps v from [start, end] onto the pixels lo..hi with a small bias towards
/// whole pixels; saturates at the 32-bit limits and maps NaN to lo.
std::int32_t map_axis(double v, double start, double end, std::int32_t lo, std::int32_t hi);

/// Where map_axis puts v, in pixels from lo, with the bias added but before
/// it is rounded to a whole pixel: down when span = hi - lo is above 0, up
/// otherwise.
inline double axis_offset(double v, double start, double end, std::int64_t span) {
  const double k = (v - start) / (end - start) * static_cast<double>(span);
  return span > 0 ? k + 0.001 : k - 0.001;
}

/// The graph chart: logical 0 to 800 on both axes, plotted in the pane inside
/// a 10-pixel margin, logical y growing upward.
struct Chart {
  Pane plotting_area;
  double x_start = 0.0;
  double x_end = 800.0;
  double y_start = 0.0;
  double y_end = 800.0;
};

/// Sets up the chart on a pane; paints nothing.
Chart make_chart(const Pane& pane);

/// One axis of a chart as to_pixel maps it: logical start..end onto the
/// pixels lo..hi (see map_axis).
struct ChartAxis {
  double start;
  double end;
  std::int32_t lo;
  std::int32_t hi;
};
/// The x axis, left to right, and the y axis, upward: from the plotting
/// area's last row to its first.
ChartAxis chart_x_axis(const Chart& chart);
ChartAxis chart_y_axis(const Chart& chart);

/// The pixel of a logical point, clamped to the plotting area (its far edge
/// included).
PixelPoint to_pixel(const Chart& chart, double x, double y);
/// That clamp, of pixels mapped on the chart's axes.
PixelPoint clamp_to_chart(const Chart& chart, std::int32_t x, std::int32_t y);

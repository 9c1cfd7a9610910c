// The two figures of the graph: straight strokes of a given width between two
// pixels, and filled discs around a pixel. Both become coverage spans; only the
// canvas blends them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/raster.h"

/// The four corners of a stroke's outline: a band of the full width centred
/// on the segment from a to b, cut square at both ends, in the order
/// a + h, b + h, b - h, a - h, where h is half the width along the normal
/// (-dy, dx) / len. Each coordinate is rounded to the nearest integer, halves
/// away from zero, and saturated to 32 bits. Nothing when a and b are the same
/// pixel.
std::optional<std::array<PixelPoint, 4>> stroke_outline(PixelPoint a, PixelPoint b,
                                                        std::uint32_t width);

/// A pixel's centre lies within half its diagonal of any point of the pixel.
constexpr double kHalfPixelDiagonal = 0.7071067811865476;

/// How far the outline of a stroke of `width` pixels reaches beyond its
/// segment, at most: half the width, and half a pixel's diagonal for the
/// rounding of its corners to whole pixels.
double stroke_outline_reach(std::uint32_t width);

/// Makes the coverage spans of strokes and discs, clipped to the canvas, and
/// keeps its buffers (and the span pattern of the last disc radius) from one
/// shape to the next, so that painting many shapes allocates nothing.
class ShapeRasteriser {
 public:
  /// The spans of the stroke from a to b; the same spans whichever end comes
  /// first. Empty when the two ends are the same pixel.
  std::span<const Span> stroke(PixelPoint a, PixelPoint b, std::uint32_t width);

  /// The spans of the disc of `radius` pixels (a negative radius counts as
  /// 0) around the centre of pixel `centre`: coverage 1 for pixels that lie
  /// wholly inside, the covered fraction for pixels the circle cuts (exact
  /// to rounding for radii up to a few thousand pixels; for far larger ones
  /// the difference of large areas loses precision at the rim, never inside
  /// or beyond it), nothing beyond.
  std::span<const Span> disc(PixelPoint centre, std::int32_t radius);

 private:
  // A span of a disc, relative to the centre pixel.
  struct Offset {
    std::int64_t dy;
    std::int64_t dx;
    std::int64_t len;
    double coverage;
  };

  // The covered fractions of a disc's pixels (in the source).
  class CircleAreas;

  void disc_row(const CircleAreas& areas, std::int64_t dy, std::int64_t from, std::int64_t to,
                std::vector<Offset>& out) const;

  Rasteriser rasteriser_;
  std::vector<Span> spans_;
  std::vector<Offset> offsets_;
  std::int64_t pattern_radius_ = -1;  // the radius that `pattern_` belongs to
  std::vector<Offset> pattern_;
};

/// Paints the stroke from a to b in `colour`, `width` pixels wide; both long
/// sides smoothed by the exact covered fraction of each pixel.
void stroke_line(Canvas& canvas, PixelPoint a, PixelPoint b, OpaqueColour colour, std::uint32_t width);

/// Paints the filled disc of `radius` pixels around pixel `centre`: every pixel
/// whose centre lies within radius - 1 takes the colour, the rim is smoothed
/// by the exact covered fraction, and nothing farther than radius + 1 changes.
void fill_disc(Canvas& canvas, PixelPoint centre, std::int32_t radius, OpaqueColour colour);

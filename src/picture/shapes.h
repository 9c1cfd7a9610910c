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

/// How far the outline of a stroke of `width` pixels reaches beyond its
/// segment, at most: half the width, and half a pixel's diagonal for the
/// rounding of its corners to whole pixels.
double stroke_outline_reach(std::uint32_t width);

/// What a shape can do to one row: it may touch pixels `outer_x0` to
/// `outer_x1` - 1 and no others, and it surely covers pixels `inner_x0` to
/// `inner_x1` - 1 in full (an empty range when it may not cover any). Both
/// ranges lie within the canvas.
struct RowReach {
  std::int32_t y = 0;
  std::int32_t outer_x0 = 0;
  std::int32_t outer_x1 = 0;
  std::int32_t inner_x0 = 0;
  std::int32_t inner_x1 = 0;
};

/// Makes the coverage spans of strokes and discs, clipped to the canvas, and
/// keeps its buffers (and the span pattern of the last disc radius) from one
/// shape to the next, so that painting many shapes allocates nothing.
class ShapeRasteriser {
 public:
  /// The spans of the stroke from a to b; the same spans whichever end comes
  /// first. Empty when the two ends are the same pixel.
  /// Only the rows row_begin to row_end - 1 are made, when asked.
  std::span<const Span> stroke(PixelPoint a, PixelPoint b, std::uint32_t width,
                               std::int32_t row_begin = 0, std::int32_t row_end = kCanvasHeight);

  /// Takes the stroke from a to b for stroke_row_ink, until another stroke
  /// is taken or made; false when it inks no row of the canvas.
  bool take_stroke(PixelPoint a, PixelPoint b, std::uint32_t width);
  /// Row y of the stroke last taken: the pixels and levels of its spans in
  /// that row, as ink; false when the row holds none.
  /// With `hidden`, a row all of whose pixels are hidden is not made (see
  /// Rasteriser::row_ink).
  bool stroke_row_ink(std::int32_t y, RowInk& ink, const std::uint64_t* hidden = nullptr) {
    return rasteriser_.row_ink(y, ink, hidden);
  }
  /// Bounds of the stroke from a to b, row by row within the canvas, found
  /// from its outline alone, at a fraction of the cost of its spans: every
  /// pixel the spans hold lies within the outer ranges, and every pixel of the
  /// inner ranges is in the spans with full coverage.
  /// With `band` above 1, each entry stands for the rows y to y + band - 1
  /// (y a multiple of band) and gives only the outer range.
  /// Only the rows row_begin to row_end - 1 are looked at, when asked.
  std::span<const RowReach> stroke_reach(PixelPoint a, PixelPoint b, std::uint32_t width,
                                         std::int32_t band = 1, std::int32_t row_begin = 0,
                                         std::int32_t row_end = kCanvasHeight);

  /// The spans of the disc of `radius` pixels (a negative radius counts as
  /// 0) around the centre of pixel `centre`: coverage 1 for pixels that lie
  /// wholly inside, the covered fraction for pixels the circle cuts (exact
  /// to rounding for radii up to a few thousand pixels; for far larger ones
  /// the difference of large areas loses precision at the rim, never inside
  /// or beyond it), nothing beyond.
  /// Only the rows row_begin to row_end - 1 are given, when asked.
  std::span<const Span> disc(PixelPoint centre, std::int32_t radius, std::int32_t row_begin = 0,
                             std::int32_t row_end = kCanvasHeight);

 private:
  // A span of a disc, relative to the centre pixel.
  struct Offset {
    std::int64_t dy;
    std::int64_t dx;
    std::int64_t len;
    double coverage;
  };

  void disc_row(std::int64_t radius, std::int64_t dy, std::int64_t from, std::int64_t to,
                std::vector<Offset>& out) const;

  Rasteriser rasteriser_;
  std::vector<RowReach> reach_;
  std::vector<Span> spans_;
  std::vector<Offset> offsets_;
  std::int64_t pattern_radius_ = -1;  // the radius that `pattern_` belongs to
  std::vector<Offset> pattern_;
};

/// Paints the stroke from a to b in `colour`, `width` pixels wide; both long
/// sides smoothed by the exact covered fraction of each pixel.
void stroke_line(Canvas& canvas, PixelPoint a, PixelPoint b, Colour colour, std::uint32_t width);

/// Paints the filled disc of `radius` pixels around pixel `centre`: every pixel
/// whose centre lies within radius - 1 takes the colour, the rim is smoothed
/// by the exact covered fraction, and nothing farther than radius + 1 changes.
void fill_disc(Canvas& canvas, PixelPoint centre, std::int32_t radius, Colour colour);

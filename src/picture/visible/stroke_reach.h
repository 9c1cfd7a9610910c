// Cheap bounds of a stroke, row by row or band by band, from its outline
// alone: where the visible-only painter looks before it rasterises a line.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/canvas.h"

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

/// Bounds of the stroke from a to b (as stroke_outline makes it), row by row
/// within the canvas, into `reach` (emptied first), found from its outline
/// alone at a fraction of the cost of its spans: every pixel the spans hold
/// lies within the outer ranges, and every pixel of the inner ranges is in
/// the spans with full coverage. With `band` above 1, each entry stands for
/// the rows y to y + band - 1 (y a multiple of band) and gives only the
/// outer range.
void stroke_reach(PixelPoint a, PixelPoint b, std::uint32_t width, std::int32_t band,
                  std::vector<RowReach>& reach);

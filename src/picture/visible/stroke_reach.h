// Cheap bounds of a stroke, band of rows by band, from its outline alone:
// where the visible-only painter looks before it rasterises a line.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/canvas.h"

/// The columns a stroke may touch in a band of rows from row y: `x0` to
/// `x1` - 1, within the canvas, and no others.
struct RowReach {
  std::int32_t y = 0;
  std::int32_t x0 = 0;
  std::int32_t x1 = 0;
};

/// Bounds of the stroke from a to b (as stroke_outline makes it) into
/// `reach` (emptied first), band by band within the canvas: each entry
/// stands for the rows y to y + band - 1 (y a multiple of band), and every
/// pixel of the stroke's spans in them lies within its columns. Found from
/// the outline alone, at a fraction of the cost of the spans.
void stroke_reach(PixelPoint a, PixelPoint b, std::uint32_t width, std::int32_t band,
                  std::vector<RowReach>& reach);

// The picture's one rasteriser: turns a closed polygon into coverage spans
// {y, x, len, coverage}, clipped to the canvas. Shapes build polygons; the
// canvas blends the spans.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/polygon_cells.h"

/// Turns polygons into coverage spans. Keeps its buffers from one polygon to
/// the next, so that one rasteriser serves many shapes without allocating.
class Rasteriser {
 public:
  /// Appends to `spans` the coverage of the closed polygon through `vertices`
  /// (the last vertex joins the first) under the nonzero winding rule, clipped
  /// to the canvas, row by row from the top and left to right within a row.
  /// Vertices lie on pixel corners: (x, y) is the top-left corner of pixel
  /// (x, y). Pixels covered by less than 1/256 are left out, since they could
  /// not change a byte. The spans do not depend on which vertex comes first.
  void fill_polygon(std::span<const PixelPoint> vertices, std::vector<Span>& spans);

 private:
  void sweep_row(std::int32_t y, std::vector<Span>& spans);

  PolygonCells cells_;
};

/// The spans of one polygon, as Rasteriser::fill_polygon gives them.
std::vector<Span> rasterise_polygon(std::span<const PixelPoint> vertices);

// The picture's one rasteriser: turns a closed polygon into coverage spans
// {y, x, len, coverage}, clipped to the canvas. Shapes build polygons; the
// canvas blends the spans.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"

/// Turns polygons into coverage spans. Keeps its buffers from one polygon to
/// the next, so that one rasteriser serves many shapes without allocating.
class Rasteriser {
 public:
  Rasteriser();

  /// Appends to `spans` the coverage of the closed polygon through `vertices`
  /// (the last vertex joins the first) under the nonzero winding rule, clipped
  /// to the canvas, row by row from the top and left to right within a row.
  /// Vertices lie on pixel corners: (x, y) is the top-left corner of pixel
  /// (x, y). Pixels covered by less than 1/256 are left out, since they could
  /// not change a byte. The spans do not depend on which vertex comes first.
  /// Only rows row_begin to row_end - 1 are made, when asked; the others
  /// cost nothing.
  void fill_polygon(std::span<const PixelPoint> vertices, std::vector<Span>& spans,
                    std::int32_t row_begin = 0, std::int32_t row_end = kCanvasHeight);
  /// As fill_polygon, for the given rows only (ascending).
  void fill_polygon_rows(std::span<const PixelPoint> vertices, std::vector<Span>& spans,
                         std::span<const std::int32_t> rows);

 private:
  struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    double slope;           // columns per row
    double sign;            // +1 for an edge going down, -1 going up
    double x_at(double y) const;
  };

  // Takes the polygon's edges in canonical order; false when it winds nothing
  // on the canvas. Gives the rows it reaches.
  bool take_edges(std::span<const PixelPoint> vertices, std::int32_t& first_row,
                  std::int32_t& last_row);
  void make_row(std::int32_t row, std::vector<Span>& spans);
  void add_row_piece(double x0, double x1, double height, double sign);
  void add_cell(std::int32_t column, double cover, double area);
  void sweep_row(std::int32_t y, std::vector<Span>& spans);

  std::vector<Edge> edges_;
  // The cells of the row being made, by column: the signed height of the
  // edges crossing the cell, and that height times the edges' mean distance
  // from the cell's left side.
  std::vector<double> cover_;
  std::vector<double> area_;
  // The touched columns, one bit each, and the range of words holding them.
  std::array<std::uint64_t, (kCanvasWidth + 63) / 64> touched_{};
  std::size_t first_word_ = touched_.size();
  std::size_t end_word_ = 0;
};

/// The spans of one polygon, as Rasteriser::fill_polygon gives them.
std::vector<Span> rasterise_polygon(std::span<const PixelPoint> vertices);

// The picture's one rasteriser: turns a closed polygon into coverage spans
// {y, x, len, coverage}, clipped to the canvas. Shapes build polygons; the
// canvas blends the spans.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/canvas.h"

/// The columns of a row that hold cells, from `first` to `last`.
struct CellRange {
  std::int32_t first = 0;
  std::int32_t last = -1;
};

/// An edge of a polygon that is not horizontal, top end first (y0 < y1).
struct EdgeSegment {
  double x0, y0, x1, y1;
  double slope;  // columns per row

  static EdgeSegment between(double x0, double y0, double x1, double y1) {
    return EdgeSegment{x0, y0, x1, y1, (x1 - x0) / (y1 - y0)};
  }
  /// The column at height y (y0 to y1). The ends are given as they are, not
  /// worked out again, so that edges that share a vertex meet.
  double x_at(double y) const {
    if (y == y0) return x0;
    if (y == y1) return x1;
    return x0 + (y - y0) * slope;
  }
};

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
  void fill_polygon(std::span<const PixelPoint> vertices, std::vector<Span>& spans);

  /// Takes the polygon whose rows are read one at a time with add_row,
  /// until the next polygon is taken or filled; false when no edge of it
  /// crosses the canvas's rows (then no row holds any cell).
  bool take_polygon(std::span<const PixelPoint> vertices);
  /// Adds up the cells of row y of the polygon taken and gives the columns
  /// that hold them, or nothing when none does. Before another row, every
  /// cell from first to last is read with take_cell, left to right. The
  /// row's pixels are those from first to last, at the coverage take_cell
  /// gives, and those right of last, all at the coverage of the winding after
  /// the last cell: the same pixels at the same coverage as fill_polygon's
  /// spans of the row.
  std::optional<CellRange> add_row(std::int32_t y);
  /// The coverage of column x of the row added, from its cell and
  /// `winding`, the sum of the covers of the cells left of it, which is then
  /// advanced by the cell's cover; the cell is cleared.
  double take_cell(std::int32_t x, double& winding) {
    const auto c = static_cast<std::size_t>(x);
    const double coverage = std::min(std::fabs(winding + cover_[c] - area_[c]), 1.0);
    winding += cover_[c];
    cover_[c] = 0.0;
    area_[c] = 0.0;
    return coverage;
  }

 private:
  struct Edge : EdgeSegment {
    double sign;  // +1 for an edge going down, -1 going up
  };

  // Takes the polygon's edges in canonical order; false when it winds nothing
  // on the canvas. Gives the rows it reaches.
  bool take_edges(std::span<const PixelPoint> vertices, std::int32_t& first_row,
                  std::int32_t& last_row);
  void make_row(std::int32_t row, std::vector<Span>& spans);
  // How the touched cells of a row are noted: as bits, for a sweep that
  // visits only them, or as the range from the first to the last, for a
  // sweep that visits every column between (a column not touched has no
  // cover and no area, so it adds nothing to the running sum).
  enum class Touch { kBits, kRange };
  // Adds the cells of every edge crossing the row.
  template <Touch touch>
  [[gnu::always_inline]] inline void add_row_cells(std::int32_t row);
  // Adds the cells of an edge's piece from x0 to x1 across a whole row, of
  // signed height `cover` (1 going down, -1 going up).
  template <Touch touch>
  [[gnu::always_inline]] inline void add_row_piece(double x0, double x1, double cover);
  template <Touch touch>
  void add_cell(std::int32_t column, double cover, double area);
  void sweep_row(std::int32_t y, std::vector<Span>& spans);
  // Forgets the polygon taken for add_row.
  void forget_taken();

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
  // The touched columns noted as a range: first to last, none when last < first.
  std::int32_t first_touched_ = kCanvasWidth;
  std::int32_t last_touched_ = -1;
  // The rows of the polygon last taken, for add_row; none once another
  // polygon's edges replace its own (see forget_taken).
  std::int32_t taken_first_row_ = 0;
  std::int32_t taken_last_row_ = -1;
};

/// The spans of one polygon, as Rasteriser::fill_polygon gives them.
std::vector<Span> rasterise_polygon(std::span<const PixelPoint> vertices);

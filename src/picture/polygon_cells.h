// The cells of a polygon's rows: each edge cut into pieces, one per pixel,
// whose signed heights and areas add up in the pixel they fall in. A sweep
// of a row's cells from the left gives every pixel's coverage; the
// rasteriser sweeps them into spans (raster.h), and any other reader of rows
// shares these sums rather than working them out again. The method is told
// in polygon_cells.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"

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

/// Rows or columns from `first` to `last`; none when last < first.
struct CellRange {
  std::int32_t first = 0;
  std::int32_t last = -1;

  bool empty() const { return last < first; }
};

/// The columns of a row that hold cells, one bit each. Whoever sweeps the
/// row takes them, which leaves none for the next row.
class TouchedColumns {
 public:
  void note(std::size_t column) {
    const std::size_t word = column / 64;
    words_[word] |= std::uint64_t{1} << (column % 64);
    first_word_ = std::min(first_word_, word);
    end_word_ = std::max(end_word_, word + 1);
  }

  /// Calls `visit(column)` for each column noted, left to right, and
  /// forgets them.
  template <class Visit>
  void take_each(Visit&& visit) {
    for (std::size_t word = first_word_; word < end_word_; ++word) {
      for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
        visit(std::int32_t(word * 64) + std::countr_zero(bits));
      }
      words_[word] = 0;
    }
    first_word_ = kWords;
    end_word_ = 0;
  }

  /// The first and last columns noted, and forgets them all.
  CellRange take_range() {
    CellRange range;
    if (first_word_ < end_word_) {
      range.first = std::int32_t(first_word_ * 64) + std::countr_zero(words_[first_word_]);
      range.last = std::int32_t(end_word_ * 64) - 1 - std::countl_zero(words_[end_word_ - 1]);
      for (std::size_t word = first_word_; word < end_word_; ++word) words_[word] = 0;
    }
    first_word_ = kWords;
    end_word_ = 0;
    return range;
  }

 private:
  static constexpr std::size_t kWords = (kCanvasWidth + 63) / 64;
  std::array<std::uint64_t, kWords> words_{};
  std::size_t first_word_ = kWords;  // the words that may hold bits
  std::size_t end_word_ = 0;
};

/// The cells of one polygon's rows, a row at a time. Keeps its buffers from
/// one polygon to the next, so that it serves many without allocating.
class PolygonCells {
 public:
  PolygonCells();

  /// Takes the closed polygon through `vertices` (the last vertex joins the
  /// first), in place of the one before, and gives the canvas rows its
  /// edges cross: none when no edge crosses any. Vertices lie on pixel
  /// corners: (x, y) is the top-left corner of pixel (x, y). The sums do not
  /// depend on which vertex comes first, nor on the direction.
  CellRange take_polygon(std::span<const PixelPoint> vertices);

  /// Adds up the cells of row `row` of the polygon taken and notes their
  /// columns in touched(). Before another row is added, the row is swept:
  /// its touched columns taken, and each of their cells read with
  /// take_cell, left to right. Columns between them may be read too: one
  /// without a cell gives the winding passed and changes nothing.
  void add_row(std::int32_t row);
  TouchedColumns& touched() { return touched_; }

  /// The coverage of column x of the row added, from its cell and
  /// `winding`, the sum of the covers of the cells left of it, which is then
  /// advanced by the cell's cover; the cell is cleared. Right of the last
  /// cell, every pixel's coverage is that of the winding left.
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

  // Adds the cells of an edge's piece from x0 to x1 across a whole row, of
  // signed height `cover` (1 going down, -1 going up).
  [[gnu::always_inline]] inline void add_row_piece(double x0, double x1, double cover);
  void add_cell(std::int32_t column, double cover, double area) {
    const auto c = static_cast<std::size_t>(column);
    touched_.note(c);
    cover_[c] += cover;
    area_[c] += area;
  }

  std::vector<Edge> edges_;
  // The cells of the row being made, by column: the signed height of the
  // edges crossing the cell, and that height times the edges' mean distance
  // from the cell's left side.
  std::vector<double> cover_;
  std::vector<double> area_;
  TouchedColumns touched_;
};

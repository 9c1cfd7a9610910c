// Polygon rasterisation by signed area accumulation, after the method of
// FreeType's "gray" rasteriser and libart.
//
// Coordinates: pixel (x, y) is the unit square [x, x + 1) x [y, y + 1), y
// growing downward, so a vertex (x, y) is the top-left corner of pixel (x, y).
//
// Method. Each edge is cut where it crosses a row boundary and, within a
// row, where it crosses a column boundary. Every piece falls inside one pixel,
// its cell, and adds two numbers to it:
//   cover: the piece's signed height (positive for an edge going down);
//   area:  cover times the distance of the piece's midpoint from the cell's
//          left side.
// A piece of height h and mean column offset m covers h * (1 - m) of its own
// pixel to its right, and the whole height h of every pixel further right in
// its row. So, sweeping a row from the left with the running sum `acc` of the
// covers already passed, a pixel's winding-weighted coverage is
// acc + cover - area of its cell, and a gap between two cells is covered
// uniformly by acc. Taking the magnitude, capped at 1, gives the nonzero rule.
// The area is exact for straight edges, not estimated from samples, and the
// pixels between cells cost nothing: a gap is one span, however long.
//
// Cells are kept sparse: a list in the order the edges make them, sorted by
// row (counting sort, rows being few) and then by column within each row.
//
// Clipping. Rows outside the canvas are cut off each edge before any row is
// visited, so an edge reaching to +-2^31 costs only the rows it shares with
// the canvas. Within a row, the part of a piece left of column 0 still winds
// every pixel to its right, so its height goes into cell 0 with no area; the
// part right of the last column affects no pixel and is dropped. All
// arithmetic is in doubles, which hold the 32-bit vertices and their
// differences exactly.
//
// Order. Floating-point sums depend on their order, and a stroke from a to b
// must paint the same bytes as the stroke from b to a: the polygon is first
// turned to a canonical start vertex and direction, so the same outline always
// adds the same numbers in the same order.
#include "picture/raster.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWidth = kCanvasWidth;    // pixels
constexpr double kHeight = kCanvasHeight;  // pixels
// A coverage below this blends to no change at any opacity (see blend_level).
constexpr double kMinCoverage = 1.0 / 256.0;

bool before(PixelPoint a, PixelPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// Compares two walks once around the ring, from i stepping by step_i and
// from j stepping by step_j (1 forward, n - 1 backward); negative when the
// walk from i comes first.
int compare_walks(std::span<const PixelPoint> ring, std::size_t i, std::size_t step_i,
                  std::size_t j, std::size_t step_j) {
  const std::size_t n = ring.size();
  for (std::size_t k = 0; k < n; ++k, i = (i + step_i) % n, j = (j + step_j) % n) {
    if (before(ring[i], ring[j])) return -1;
    if (before(ring[j], ring[i])) return 1;
  }
  return 0;
}

// The least walk of one direction: its start among the least vertices.
std::size_t least_start(std::span<const PixelPoint> ring, std::size_t step) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < ring.size(); ++i) {
    if (before(ring[i], ring[best]) ||
        (ring[i] == ring[best] && compare_walks(ring, i, step, best, step) < 0)) {
      best = i;
    }
  }
  return best;
}

}  // namespace

void Rasteriser::fill_polygon(std::span<const PixelPoint> vertices, std::vector<Span>& spans) {
  const std::size_t n = vertices.size();
  if (n < 3) return;
  const std::size_t forward = least_start(vertices, 1);
  const std::size_t backward = least_start(vertices, n - 1);
  const bool go_back = compare_walks(vertices, backward, n - 1, forward, 1) < 0;
  const std::size_t step = go_back ? n - 1 : 1;
  std::size_t at = go_back ? backward : forward;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t next = (at + step) % n;
    add_edge(vertices[at].x, vertices[at].y, vertices[next].x, vertices[next].y);
    at = next;
  }
  sweep(spans);
}

void Rasteriser::add_edge(double x0, double y0, double x1, double y1) {
  if (y0 == y1) return;  // a horizontal edge winds nothing
  double sign = 1.0;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    sign = -1.0;
  }
  if (y1 <= 0.0 || y0 >= kHeight) return;
  const double slope = (x1 - x0) / (y1 - y0);  // columns per row
  // The end points themselves, not recomputed, so that shared vertices meet.
  const auto x_at = [&](double y) {
    if (y == y0) return x0;
    if (y == y1) return x1;
    return x0 + (y - y0) * slope;
  };
  const double top = std::max(y0, 0.0);
  const double bottom = std::min(y1, kHeight);
  const auto first_row = static_cast<std::int32_t>(std::floor(top));
  const auto last_row = static_cast<std::int32_t>(std::ceil(bottom)) - 1;
  double y_top = top;
  double x_top = x_at(top);
  for (std::int32_t row = first_row; row <= last_row; ++row) {
    const double y_bottom = std::min(bottom, row + 1.0);
    const double x_bottom = x_at(y_bottom);
    add_row_piece(row, x_top, x_bottom, y_bottom - y_top, sign);
    y_top = y_bottom;
    x_top = x_bottom;
  }
}

void Rasteriser::add_row_piece(std::int32_t row, double x0, double x1, double height,
                               double sign) {
  double left = std::min(x0, x1);
  double right = std::max(x0, x1);
  const double cover = sign * height;
  if (right <= 0.0) {
    add_cell(row, 0, cover, 0.0);
    return;
  }
  if (left >= kWidth) return;
  if (left == right) {
    const auto column = static_cast<std::int32_t>(std::floor(left));
    add_cell(row, column, cover, cover * (left - column));
    return;
  }
  const double cover_per_column = cover / (right - left);
  if (left < 0.0) {
    add_cell(row, 0, -left * cover_per_column, 0.0);
    left = 0.0;
  }
  right = std::min(right, kWidth);
  const auto first = static_cast<std::int32_t>(std::floor(left));
  const auto last = static_cast<std::int32_t>(std::ceil(right)) - 1;
  for (std::int32_t column = first; column <= last; ++column) {
    const double a = std::max(left, double(column));
    const double b = std::min(right, column + 1.0);
    const double piece = (b - a) * cover_per_column;
    add_cell(row, column, piece, piece * ((a + b) * 0.5 - column));
  }
}

void Rasteriser::add_cell(std::int32_t row, std::int32_t column, double cover, double area) {
  if (!cells_.empty()) {
    Cell& last = cells_.back();
    if (last.y == row && last.x == column) {
      last.cover += cover;
      last.area += area;
      return;
    }
  }
  if (cells_.empty()) {
    first_row_ = row;
    last_row_ = row;
  } else {
    first_row_ = std::min(first_row_, row);
    last_row_ = std::max(last_row_, row);
  }
  cells_.push_back(Cell{row, column, cover, area});
}

void Rasteriser::sweep(std::vector<Span>& spans) {
  if (cells_.empty()) return;
  const std::size_t rows = std::size_t(last_row_ - first_row_) + 1;
  row_starts_.assign(rows + 1, 0);
  for (const Cell& cell : cells_) ++row_starts_[std::size_t(cell.y - first_row_) + 1];
  for (std::size_t r = 0; r < rows; ++r) row_starts_[r + 1] += row_starts_[r];
  sorted_.resize(cells_.size());
  // Placing through the starts shifts them by one row; the loop below reads
  // the start of row r from row_starts_[r - 1], and row 0 starts at 0.
  for (const Cell& cell : cells_) sorted_[row_starts_[std::size_t(cell.y - first_row_)]++] = cell;

  const auto by_column = [](const Cell& a, const Cell& b) { return a.x < b.x; };
  const auto emit = [&spans](std::int32_t y, std::int32_t x, std::int32_t len, double winding) {
    const double coverage = std::min(std::fabs(winding), 1.0);
    if (coverage < kMinCoverage) return;
    // Neighbours of equal coverage, as inside a band, make one span.
    if (!spans.empty()) {
      Span& last = spans.back();
      if (last.y == y && last.x + last.len == x && last.coverage == coverage) {
        last.len += len;
        return;
      }
    }
    spans.push_back(Span{y, x, len, coverage});
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t begin = r == 0 ? 0 : row_starts_[r - 1];
    const std::size_t end = row_starts_[r];
    if (begin == end) continue;
    Cell* const first = sorted_.data() + begin;
    Cell* const last = sorted_.data() + end;
    if (end - begin <= 32) {
      // Short rows, mostly in order already: an insertion sort, stable so
      // that equal columns keep the order the edges made them in.
      for (Cell* p = first + 1; p < last; ++p) {
        const Cell cell = *p;
        Cell* q = p;
        for (; q > first && q[-1].x > cell.x; --q) *q = q[-1];
        *q = cell;
      }
    } else {
      std::stable_sort(first, last, by_column);
    }
    const std::int32_t y = first_row_ + std::int32_t(r);
    double acc = 0.0;
    for (const Cell* p = first; p < last;) {
      const std::int32_t x = p->x;
      double cover = 0.0;
      double area = 0.0;
      for (; p < last && p->x == x; ++p) {
        cover += p->cover;
        area += p->area;
      }
      emit(y, x, 1, acc + cover - area);
      acc += cover;
      const std::int32_t next = p < last ? p->x : kCanvasWidth;
      if (next > x + 1) emit(y, x + 1, next - x - 1, acc);
    }
  }
  cells_.clear();
}

std::vector<Span> rasterise_polygon(std::span<const PixelPoint> vertices) {
  std::vector<Span> spans;
  Rasteriser rasteriser;
  rasteriser.fill_polygon(vertices, spans);
  return spans;
}

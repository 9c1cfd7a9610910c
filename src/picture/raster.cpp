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
// Rows are made one at a time, top to bottom: every edge that crosses the
// row adds its cells into two arrays indexed by column and marks their
// columns in a bit set, and the sweep visits the marked columns in order.
// Nothing is sorted and no cell is moved.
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
#include <bit>
#include <cmath>

namespace {

constexpr double kWidth = kCanvasWidth;    // pixels
constexpr double kHeight = kCanvasHeight;  // pixels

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

Rasteriser::Rasteriser()
    : cover_(std::size_t(kCanvasWidth), 0.0), area_(std::size_t(kCanvasWidth), 0.0) {}

void Rasteriser::fill_polygon(std::span<const PixelPoint> vertices, std::vector<Span>& spans) {
  forget_taken();
  std::int32_t first_row = 0;
  std::int32_t last_row = -1;
  if (!take_edges(vertices, first_row, last_row)) return;
  for (std::int32_t row = first_row; row <= last_row; ++row) make_row(row, spans);
}

bool Rasteriser::take_edges(std::span<const PixelPoint> vertices, std::int32_t& first_row,
                            std::int32_t& last_row) {
  const std::size_t n = vertices.size();
  edges_.clear();
  if (n < 3) return false;
  const std::size_t forward = least_start(vertices, 1);
  const std::size_t backward = least_start(vertices, n - 1);
  const bool go_back = compare_walks(vertices, backward, n - 1, forward, 1) < 0;
  const std::size_t step = go_back ? n - 1 : 1;
  std::size_t at = go_back ? backward : forward;
  double top = kHeight;
  double bottom = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t next = (at + step) % n;
    double x0 = vertices[at].x;
    double y0 = vertices[at].y;
    double x1 = vertices[next].x;
    double y1 = vertices[next].y;
    at = next;
    if (y0 == y1) continue;  // a horizontal edge winds nothing
    double sign = 1.0;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      sign = -1.0;
    }
    if (y1 <= 0.0 || y0 >= kHeight) continue;
    edges_.push_back(Edge{EdgeSegment::between(x0, y0, x1, y1), sign});
    top = std::min(top, std::max(y0, 0.0));
    bottom = std::max(bottom, std::min(y1, kHeight));
  }
  if (edges_.empty()) return false;
  first_row = static_cast<std::int32_t>(std::floor(top));
  last_row = static_cast<std::int32_t>(std::ceil(bottom)) - 1;
  return true;
}

void Rasteriser::make_row(std::int32_t row, std::vector<Span>& spans) {
  add_row_cells<Touch::kBits>(row);
  sweep_row(row, spans);
}

template <Rasteriser::Touch touch>
void Rasteriser::add_row_cells(std::int32_t row) {
  // Vertices lie on pixel corners, so an edge that crosses the row crosses
  // all of it: from the row's top to its bottom, one row high.
  const double top = row;
  const double bottom = top + 1.0;
  for (const Edge& e : edges_) {
    if (!(e.y0 <= top && bottom <= e.y1)) continue;
    add_row_piece<touch>(e.x_at(top), e.x_at(bottom), e.sign);
  }
}

template <Rasteriser::Touch touch>
void Rasteriser::add_row_piece(double x0, double x1, double cover) {
  double left = std::min(x0, x1);
  double right = std::max(x0, x1);
  if (right <= 0.0) {
    add_cell<touch>(0, cover, 0.0);
    return;
  }
  if (left >= kWidth) return;
  if (left == right) {
    const auto column = static_cast<std::int32_t>(std::floor(left));
    add_cell<touch>(column, cover, cover * (left - column));
    return;
  }
  const double cover_per_column = cover / (right - left);
  if (left < 0.0) {
    add_cell<touch>(0, -left * cover_per_column, 0.0);
    left = 0.0;
  }
  right = std::min(right, kWidth);
  // Both ends are now within 0 to the width: truncation is the floor.
  const auto first = static_cast<std::int32_t>(left);
  auto last = static_cast<std::int32_t>(right);
  if (double(last) == right) --last;
  for (std::int32_t column = first; column <= last; ++column) {
    const double a = std::max(left, double(column));
    const double b = std::min(right, column + 1.0);
    const double piece = (b - a) * cover_per_column;
    add_cell<touch>(column, piece, piece * ((a + b) * 0.5 - column));
  }
}

template <Rasteriser::Touch touch>
void Rasteriser::add_cell(std::int32_t column, double cover, double area) {
  const auto c = static_cast<std::size_t>(column);
  if constexpr (touch == Touch::kBits) {
    touched_[c / 64] |= std::uint64_t{1} << (c % 64);
    first_word_ = std::min(first_word_, c / 64);
    end_word_ = std::max(end_word_, c / 64 + 1);
  } else {
    first_touched_ = std::min(first_touched_, column);
    last_touched_ = std::max(last_touched_, column);
  }
  cover_[c] += cover;
  area_[c] += area;
}

void Rasteriser::sweep_row(std::int32_t y, std::vector<Span>& spans) {
  const auto emit = [&spans](std::int32_t y, std::int32_t x, std::int32_t len, double coverage) {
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
  // The cells left to right, each followed by the gap up to the next one
  // (or to the row's end after the last), clearing them on the way.
  double acc = 0.0;
  std::int32_t last = -1;  // column of the cell before, if any
  for (std::size_t word = first_word_; word < end_word_; ++word) {
    for (std::uint64_t bits = touched_[word]; bits != 0; bits &= bits - 1) {
      const auto x = std::int32_t(word * 64) + std::countr_zero(bits);
      if (last >= 0 && x > last + 1) emit(y, last + 1, x - last - 1, std::min(std::fabs(acc), 1.0));
      emit(y, x, 1, take_cell(x, acc));
      last = x;
    }
    touched_[word] = 0;
  }
  if (last >= 0 && last + 1 < kCanvasWidth) {
    emit(y, last + 1, kCanvasWidth - last - 1, std::min(std::fabs(acc), 1.0));
  }
  first_word_ = touched_.size();
  end_word_ = 0;
}

bool Rasteriser::take_polygon(std::span<const PixelPoint> vertices) {
  forget_taken();
  return take_edges(vertices, taken_first_row_, taken_last_row_);
}

void Rasteriser::forget_taken() {
  taken_first_row_ = 0;
  taken_last_row_ = -1;
}

std::optional<CellRange> Rasteriser::add_row(std::int32_t y) {
  if (y < taken_first_row_ || y > taken_last_row_) return std::nullopt;
  add_row_cells<Touch::kRange>(y);
  const CellRange cells{first_touched_, last_touched_};
  first_touched_ = kCanvasWidth;
  last_touched_ = -1;
  if (cells.last < cells.first) return std::nullopt;
  return cells;
}

std::vector<Span> rasterise_polygon(std::span<const PixelPoint> vertices) {
  std::vector<Span> spans;
  Rasteriser rasteriser;
  rasteriser.fill_polygon(vertices, spans);
  return spans;
}

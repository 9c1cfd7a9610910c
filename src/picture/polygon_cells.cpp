// The cells of a polygon by signed area accumulation, after the method of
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
// Rows are added one at a time: every edge that crosses the row adds its
// cells into two arrays indexed by column and notes their columns in a bit
// set, which the sweep of the row takes. Nothing is sorted and no cell is
// moved.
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
#include "picture/polygon_cells.h"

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

PolygonCells::PolygonCells()
    : cover_(std::size_t(kCanvasWidth), 0.0), area_(std::size_t(kCanvasWidth), 0.0) {}

CellRange PolygonCells::take_polygon(std::span<const PixelPoint> vertices) {
  const std::size_t n = vertices.size();
  edges_.clear();
  if (n < 3) return {};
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
  if (edges_.empty()) return {};
  return CellRange{static_cast<std::int32_t>(std::floor(top)),
                   static_cast<std::int32_t>(std::ceil(bottom)) - 1};
}

void PolygonCells::add_row(std::int32_t row) {
  // Vertices lie on pixel corners, so an edge that crosses the row crosses
  // all of it: from the row's top to its bottom, one row high.
  const double top = row;
  const double bottom = top + 1.0;
  for (const Edge& e : edges_) {
    if (!(e.y0 <= top && bottom <= e.y1)) continue;
    add_row_piece(e.x_at(top), e.x_at(bottom), e.sign);
  }
}

void PolygonCells::add_row_piece(double x0, double x1, double cover) {
  double left = std::min(x0, x1);
  double right = std::max(x0, x1);
  if (right <= 0.0) {
    add_cell(0, cover, 0.0);
    return;
  }
  if (left >= kWidth) return;
  if (left == right) {
    const auto column = static_cast<std::int32_t>(std::floor(left));
    add_cell(column, cover, cover * (left - column));
    return;
  }
  const double cover_per_column = cover / (right - left);
  if (left < 0.0) {
    add_cell(0, -left * cover_per_column, 0.0);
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
    add_cell(column, piece, piece * ((a + b) * 0.5 - column));
  }
}

// Rows are made one at a time, top to bottom: the polygon's cells of the
// row are added up (polygon_cells.h), and the sweep visits the touched
// columns in order, each cell a pixel of its own coverage and each gap
// between two cells one span at the winding passed.
#include "picture/raster.h"

#include <algorithm>
#include <cmath>

void Rasteriser::fill_polygon(std::span<const PixelPoint> vertices, std::vector<Span>& spans) {
  const CellRange rows = cells_.take_polygon(vertices);
  for (std::int32_t row = rows.first; row <= rows.last; ++row) {
    cells_.add_row(row);
    sweep_row(row, spans);
  }
}

void Rasteriser::sweep_row(std::int32_t y, std::vector<Span>& spans) {
  const auto emit = [&spans, y](std::int32_t x, std::int32_t len, double coverage) {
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
  cells_.touched().take_each([&](std::int32_t x) {
    if (last >= 0 && x > last + 1) emit(last + 1, x - last - 1, std::min(std::fabs(acc), 1.0));
    emit(x, 1, cells_.take_cell(x, acc));
    last = x;
  });
  if (last >= 0 && last + 1 < kCanvasWidth) {
    emit(last + 1, kCanvasWidth - last - 1, std::min(std::fabs(acc), 1.0));
  }
}

std::vector<Span> rasterise_polygon(std::span<const PixelPoint> vertices) {
  std::vector<Span> spans;
  Rasteriser rasteriser;
  rasteriser.fill_polygon(vertices, spans);
  return spans;
}

// A row of a polygon's coverage as bits, 64 pixels a word: the form in
// which the visible-only painter judges a line's row against its mask.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "picture/canvas.h"
#include "picture/polygon_cells.h"

/// One row of a polygon's coverage as bits, 64 columns a word: bit i of word
/// w stands for column 64 * w + i. `ink` holds the pixels the row blends at
/// any level, `opaque` those it paints opaque (level 256), and `level`
/// the blend level (see blend_level) of each pixel of `ink`. Only the words
/// first_word to end_word - 1 are made; the others, and the levels of pixels
/// without ink, are left as they were.
struct RowInk {
  static constexpr std::int32_t kWords = (kCanvasWidth + 63) / 64;
  std::int32_t y = 0;
  std::int32_t first_word = 0;
  std::int32_t end_word = 0;
  std::array<std::uint64_t, kWords> ink{};
  std::array<std::uint64_t, kWords> opaque{};
  std::array<std::uint16_t, std::size_t{kWords} * 64> level{};

  /// Where the run of set bits of `bits` (a word of ink of word `w`) from
  /// bit `first` on, all at the level of bit `first`, ends.
  int level_run_end(std::uint64_t bits, std::int32_t w, int first) const {
    const std::size_t base = std::size_t(w) * 64;
    const std::uint16_t run_level = level[base + std::size_t(first)];
    int end = first + 1;
    while (end < 64 && ((bits >> end) & 1) != 0 && level[base + std::size_t(end)] == run_level) {
      ++end;
    }
    return end;
  }
};

/// A polygon read one row at a time as ink, each row the same pixels at
/// the same levels as Rasteriser::fill_polygon gives it.
class RowInkReader {
 public:
  /// Takes the polygon whose rows are then read; false when no edge of it
  /// crosses a row of the canvas.
  bool take_polygon(std::span<const PixelPoint> vertices) {
    rows_ = cells_.take_polygon(vertices);
    return !rows_.empty();
  }
  /// Row y of the polygon taken, as ink; false when the row holds none.
  bool read(std::int32_t y, RowInk& ink);

 private:
  PolygonCells cells_;
  CellRange rows_;  // the rows the edges of the polygon taken cross
};

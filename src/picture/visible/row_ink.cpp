#include "picture/visible/row_ink.h"

#include <algorithm>
#include <cmath>

bool RowInkReader::read(std::int32_t y, RowInk& ink) {
  if (y < rows_.first || y > rows_.last) return false;
  cells_.add_row(y);
  const CellRange cells = cells_.touched().take_range();
  if (cells.empty()) return false;
  const std::int32_t first = cells.first;
  const std::int32_t last = cells.last;
  // Every column from the first cell to the last, as the sweep of spans
  // gives them: a column between cells has the running sum as its winding.
  ink.y = y;
  ink.first_word = first / 64;
  ink.end_word = last / 64 + 1;
  std::uint64_t any = 0;
  double acc = 0.0;
  for (std::int32_t word = ink.first_word; word < ink.end_word; ++word) {
    const std::int32_t from = std::max(first, word * 64);
    const std::int32_t to = std::min(last + 1, (word + 1) * 64);
    std::uint64_t inked = 0;
    std::uint64_t opaque = 0;
    std::uint64_t bit = std::uint64_t{1} << (from - word * 64);
    for (std::int32_t x = from; x < to; ++x, bit <<= 1) {
      const auto c = static_cast<std::size_t>(x);
      const double coverage = cells_.take_cell(x, acc);
      // Coverage is 0 or more. The level of a pixel without ink is of no use.
      const int level = opacity_level(coverage);
      inked |= level != 0 ? bit : 0;
      opaque |= level == 256 ? bit : 0;
      ink.level[c] = std::uint16_t(level);
    }
    ink.ink[std::size_t(word)] = inked;
    ink.opaque[std::size_t(word)] = opaque;
    any |= inked;
  }
  // What is left of the running sum covers the rest of the row; for a closed
  // outline only rounding is left, below any level.
  if (const double coverage = std::min(std::fabs(acc), 1.0);
      last + 1 < kCanvasWidth && coverage >= kMinCoverage) {
    const int level = blend_level(coverage);
    for (std::int32_t x = last + 1; x < kCanvasWidth; ++x) {
      const std::int32_t word = x / 64;
      if (word >= ink.end_word) {
        ink.ink[std::size_t(word)] = 0;
        ink.opaque[std::size_t(word)] = 0;
        ink.end_word = word + 1;
      }
      const std::uint64_t bit = std::uint64_t{1} << (x % 64);
      ink.ink[std::size_t(word)] |= bit;
      if (level >= 256) ink.opaque[std::size_t(word)] |= bit;
      ink.level[std::size_t(x)] = std::uint16_t(level);
    }
    any = 1;
  }
  return any != 0;
}

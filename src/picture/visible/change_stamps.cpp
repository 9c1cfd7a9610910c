/*
 * Remembers the latest step at which parts of the canvas changed, and answers whether a rectangle
 * has changed at or after a given step. changed_run writes its step at four levels, block row,
 * group, block and pixel column, and changed_since descends them, skipping whatever is older.
 * Steps must not decrease from call to call, since a new stamp simply overwrites the old one.
 */
#include "picture/visible/change_stamps.h"

#include <algorithm>

// Zero is older than step 1, while a query with step 0 finds a change in any rectangle that meets
// the canvas.
ChangeStamps::ChangeStamps()
    : blocks_(kRows * kColumns, 0),
      groups_(kRows * kGroups, 0),
      rows_(kRows, 0),
      columns_(kRows * kCanvasWidth, 0) {}

void ChangeStamps::changed_run(std::int32_t y, std::int64_t x, std::int64_t len,
                               std::uint64_t step) {
  if (y < 0 || y >= kCanvasHeight) return;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + len, kCanvasWidth);
  if (x0 >= x1) return;
  const auto r = std::size_t(y / kBlock);
  for (auto c = std::size_t(x0 / kBlock); c <= std::size_t((x1 - 1) / kBlock); ++c) {
    blocks_[r * kColumns + c] = step;
    groups_[r * kGroups + c / kGroupBlocks] = step;
  }
  rows_[r] = step;
  // Columns are stamped per block row, not per pixel row, so a query also sees changes at other
  // heights in that block row: it may report too much, but misses nothing.
  std::fill(columns_.begin() + std::ptrdiff_t(r * kCanvasWidth + std::size_t(x0)),
            columns_.begin() + std::ptrdiff_t(r * kCanvasWidth + std::size_t(x1)), step);
}

bool ChangeStamps::changed_since(std::int64_t y0, std::int64_t y1, std::int64_t x0, std::int64_t x1,
                                 std::uint64_t step) const {
  y0 = std::max<std::int64_t>(y0, 0);
  x0 = std::max<std::int64_t>(x0, 0);
  y1 = std::min<std::int64_t>(y1, kCanvasHeight);
  x1 = std::min<std::int64_t>(x1, kCanvasWidth);
  if (y0 >= y1 || x0 >= x1) return false;
  // All four are on the canvas now, so not negative.
  const auto c0 = std::size_t(x0) / kBlock;
  const auto c1 = std::size_t(x1 - 1) / kBlock;  // last block column
  const auto r1 = std::size_t(y1 - 1) / kBlock;
  for (auto r = std::size_t(y0) / kBlock; r <= r1; ++r) {
    // Equal counts as changed: a stamp of 5 passes for step 5 and is skipped for step 6.
    if (rows_[r] < step) continue;
    for (std::size_t g = c0 / kGroupBlocks; g <= c1 / kGroupBlocks; ++g) {
      if (groups_[r * kGroups + g] < step) continue;
      const std::size_t first = std::max(c0, g * kGroupBlocks);
      const std::size_t last = std::min(c1, g * kGroupBlocks + kGroupBlocks - 1);
      for (std::size_t c = first; c <= last; ++c) {
        if (blocks_[r * kColumns + c] < step) continue;
        // A block wholly within the columns changed under them; one they
        // cut is looked into column by column.
        if (c * kBlock >= std::size_t(x0) && (c + 1) * kBlock <= std::size_t(x1)) return true;
        const std::uint64_t* const column = columns_.data() + r * kCanvasWidth;
        const std::size_t end = std::min(std::size_t(x1), (c + 1) * kBlock);
        for (std::size_t x = std::max(std::size_t(x0), c * kBlock); x < end; ++x) {
          if (column[x] >= step) return true;
        }
      }
    }
  }
  return false;
}

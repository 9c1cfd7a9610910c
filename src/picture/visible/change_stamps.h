// When the pixels of the canvas last changed, by blocks of 8 by 8 pixels and
// by columns of bands of 8 rows: the number of the painting step that last
// changed a pixel of one (or may have), so that a step can tell whether
// anything under it changed since an earlier one.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/canvas.h"

class ChangeStamps {
 public:
  /// No block changed: every stamp is 0. Steps count from 1, and must not
  /// go down from one call to the next.
  ChangeStamps();

  /// Pixel (x, y), on the canvas, changed at `step`.
  void changed(std::int32_t y, std::int32_t x, std::uint64_t step) {
    const auto r = std::size_t(y / kBlock);
    const auto c = std::size_t(x / kBlock);
    blocks_[r * kColumns + c] = step;
    groups_[r * kGroups + c / kGroupBlocks] = step;
    rows_[r] = step;
    columns_[r * kCanvasWidth + std::size_t(x)] = step;
  }
  /// Pixels x to x + len - 1 of row y changed at `step`; those off the
  /// canvas are passed over.
  void changed_run(std::int32_t y, std::int64_t x, std::int64_t len, std::uint64_t step);

  /// True when a pixel of one of columns x0 to x1 - 1 in a band of eight
  /// rows that holds one of rows y0 to y1 - 1 (as far as they lie on the
  /// canvas) changed at `step` or later.
  bool changed_since(std::int64_t y0, std::int64_t y1, std::int64_t x0, std::int64_t x1,
                     std::uint64_t step) const;

 private:
  static constexpr std::int32_t kBlock = 8;  // pixels a side
  static constexpr std::size_t kRows = (kCanvasHeight + kBlock - 1) / kBlock;
  static constexpr std::size_t kColumns = (kCanvasWidth + kBlock - 1) / kBlock;
  // Blocks side by side in a row are also grouped by eight, each group with
  // the latest stamp of its blocks, so that a quiet stretch is passed at once;
  // and each row of blocks has the latest stamp of all its blocks.
  static constexpr std::size_t kGroupBlocks = 8;
  static constexpr std::size_t kGroups = (kColumns + kGroupBlocks - 1) / kGroupBlocks;

  // Each column of each band of kBlock rows has its own stamp too, for the
  // blocks that changed: the glyphs side by side in a label are often
  // closer than a block, and the changes of one do not reach the next.
  std::vector<std::uint64_t> blocks_;
  std::vector<std::uint64_t> groups_;
  std::vector<std::uint64_t> rows_;
  std::vector<std::uint64_t> columns_;
};

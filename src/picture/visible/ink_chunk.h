// A shape's pixels as bits, 64 columns of a row at a time, with each
// pixel's blend level: the form in which the visible-only painter judges
// discs and glyphs against its mask and paints what shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture/fonts.h"

/// Up to 64 pixels of one row of a shape, as bits: bit i stands for column
/// `column` + i of row `row`, both relative to the shape's origin. A shape is
/// a list of these, row by row and left to right.
struct InkChunk {
  std::int32_t row = 0;
  std::int32_t column = 0;                 // a multiple of 64, at 0 or right of it
  std::uint64_t ink = 0;                   // pixels the shape paints
  std::uint64_t opaque = 0;                // pixels it paints opaque (blend level 256)
  std::array<std::uint16_t, 64> levels{};  // each painted pixel's blend level
};

/// A disc's or glyph's ink at a place: the ink's number in the ink atlas and
/// where on the canvas the ink's origin lies. Two that are equal paint the
/// same pixels at the same levels.
struct PlacedInk {
  int number = -1;  // -1: no ink
  std::int64_t left = 0;
  std::int64_t top = 0;
  bool operator==(const PlacedInk&) const = default;
};

/// Adds a run of `len` pixels (len at least 1) of row `row` from column
/// `column` (0 or more), all at blend level `level` (1 to 256), to a shape's
/// chunks. Runs come row by row and left to right.
void add_ink_run(std::vector<InkChunk>& chunks, std::int32_t row, std::int32_t column,
                 std::int32_t len, int level);

/// The chunks of a glyph's square: each cell at the blend level of its
/// coverage as text draws it (see glyph_coverage).
std::vector<InkChunk> glyph_ink(const GlyphSquare& square);

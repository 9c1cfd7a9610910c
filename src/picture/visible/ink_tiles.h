// Which parts of a disc's or text's ink show, as 64 bits: what the
// visible-only painter keeps of a shape it will make again when painting.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/visible/ink_chunk.h"

// Where a label or disc remade shows, in 64 bits, each standing for a
// part of its ink. A label's parts are the 8-row bands of each glyph, a
// byte a glyph; a disc's are its 8-row bands cut into the 8-column groups
// of a chunk (the chunks of a disc wider than one share them). Rows from
// 56 on share the last band, and glyphs from the eighth on share the
// eighth's byte (the painter keeps the bytes of longer labels aside). All
// pixels of a part whose bit is set are painted again: those of them that
// are hidden are painted over later, so what shows is the same.
enum class InkTiling { kGlyphBands, kBandGroups };

// The glyphs of a label that have a byte of their own in 64 bits.
constexpr std::size_t kGlyphBandBytes = 8;

inline std::int32_t ink_band(std::int32_t row) { return std::min(row / 8, 7); }

// Bit i of the result is set when byte i of `cells` is not zero.
inline std::uint64_t nonzero_bytes(std::uint64_t cells) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  const std::uint64_t high = (((cells & kLow7) + kLow7) | cells) & ~kLow7;
  return ((high >> 7) * 0x0102040810204080u) >> 56;
}

// Byte i of the result is 0xff when bit i of `bytes` (0 to 255) is set.
constexpr std::array<std::uint64_t, 256> kSpreadBytes = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    for (std::size_t i = 0; i < 8; ++i) {
      if ((b >> i) & 1) table[b] |= std::uint64_t{0xff} << (8 * i);
    }
  }
  return table;
}();

// The bits that the showing `cells` of a chunk of part `part` set.
inline std::uint64_t tiles_showing(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                                   std::uint64_t cells) {
  if (tiling == InkTiling::kGlyphBands) {
    return std::uint64_t{1} << (std::min(part, 7) * 8 + ink_band(chunk.row));
  }
  return nonzero_bytes(cells) << (8 * ink_band(chunk.row));
}

// The cells of a chunk of part `part` that the set bits of `tiles` let paint.
inline std::uint64_t tiled_cells(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                                 std::uint64_t tiles) {
  if (tiling == InkTiling::kGlyphBands) {
    return (tiles >> (std::min(part, 7) * 8 + ink_band(chunk.row))) & 1 ? ~std::uint64_t{0} : 0;
  }
  return kSpreadBytes[(tiles >> (8 * ink_band(chunk.row))) & 0xff];
}

/*
 * Turns runs of pixels into chunks pixel by pixel, extending the last chunk while row and
 * 64-column stretch stay the same; glyph_ink sends a glyph's runs through add_ink_run.
 */
#include "picture/visible/ink_chunk.h"

#include "picture/canvas.h"
#include "picture/text.h"

void add_ink_run(std::vector<InkChunk>& chunks, std::int32_t row, std::int32_t column,
                 std::int32_t len, int level) {
  for (std::int32_t at = column; at < column + len; ++at) {
    const std::int32_t base = at / 64 * 64;
    // Only the last chunk is looked at, so runs out of order would split a stretch over two
    // chunks.
    if (chunks.empty() || chunks.back().row != row || chunks.back().column != base) {
      chunks.push_back(InkChunk{});
      chunks.back().row = row;
      chunks.back().column = base;
    }
    InkChunk& chunk = chunks.back();
    const std::uint64_t bit = std::uint64_t{1} << (at - base);
    chunk.ink |= bit;
    if (level >= 256) chunk.opaque |= bit;
    chunk.levels[std::size_t(at - base)] = std::uint16_t(level);
  }
}

std::vector<InkChunk> glyph_ink(const GlyphSquare& square) {
  std::vector<InkChunk> chunks;
  for (const CoverageRun& run : square.runs) {
    add_ink_run(chunks, run.row, run.column, run.len, blend_level(glyph_coverage(run.k)));
  }
  return chunks;
}

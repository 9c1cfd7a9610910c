#include "picture/visible/ink_painter.h"

#include <algorithm>
#include <bit>

#include "picture/visible/word_bits.h"

// Kept chunks from which painting keeps colour marks even when no shape is
// remade: with fewer, the marks' memory costs more than the blends they
// spare (a triangle's or a thousand nodes' labels seldom paint a pixel the
// colour it holds).
constexpr std::size_t kMarksFromKeptChunks = 4096;

std::uint64_t painted_cells(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                            const RemadeParts& shown) {
  return chunk.ink & tiled_cells(tiling, part, chunk, shown.ink_tiles);
}

// Marks pay once any disc or text is remade (with stamps, so that bands
// that change nothing are passed over), or once many chunks were kept.
void InkPainter::start_marks() {
  if (!marks_ && (record_.any_remade || record_.chunks.size() >= kMarksFromKeptChunks)) {
    marks_.emplace(record_);
  }
}

InkPainter::MarksAt InkPainter::marks_at(OpaqueColour colour) {
  if (!marks_) return {};
  return {&marks_->colours, marks_->stamps ? &*marks_->stamps : nullptr,
          marks_->colours.slot_of(colour)};
}

void InkPainter::paint_kept(const KeptParts& kept, OpaqueColour colour) {
  start_marks();
  const MarksAt marks = marks_at(colour);
  ++step_;
  for (std::uint32_t c = 0; c < kept.count; ++c) {
    const VisibleChunk& chunk = record_.chunks[kept.first + c];
    blend_cells<false>(atlas_.chunks(chunk.ink())[chunk.index()], chunk.cells(), chunk.y(),
                       chunk.x(), colour, marks, nullptr);
  }
}

void InkPainter::paint_disc(const DiscOp& disc, const RemadeParts& shown) {
  start_marks();
  InkAtlas::disc_parts(
      disc, *atlas_.disc_ink(disc.radius),
      [&](std::span<const InkChunk>, std::int64_t left, std::int64_t top, int ink) {
        paint_part(InkTiling::kBandGroups, 0, PlacedInk{ink, left, top}, shown, disc.colour,
                   marks_->last_disc, nullptr);
      });
}

void InkPainter::paint_label(const TextOp& text, const RemadeParts& shown) {
  const TextInk& ink = atlas_.text_ink(text.look());
  paint_glyphs(lay_out(text, ink), ink, shown, text.look().colour);
}

void InkPainter::paint_glyphs(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                              const RemadeParts& shown, OpaqueColour colour) {
  start_marks();
  std::int32_t glyph = 0;
  RemadeParts glyph_shown = shown;  // with the glyph's bands at its byte
  atlas_.text_parts(
      glyphs, ink, [&](std::span<const InkChunk>, std::int64_t left, std::int64_t top, int number) {
        glyph_shown.ink_tiles =
            glyph_band_tiles(record_.glyph_tiles(shown, std::size_t(glyph)), std::size_t(glyph));
        paint_part(InkTiling::kGlyphBands, glyph, PlacedInk{number, left, top}, glyph_shown, colour,
                   marks_->glyphs.at(glyph, number), nullptr);
        ++glyph;
      });
}

InkPainter::PieceLook InkPainter::piece_look(const PaintedPiece& piece, std::size_t number) {
  PieceLook look{InkTiling::kBandGroups, 0, {}};
  look.shown.ink_tiles = piece.cells;
  if (number > 0) {
    look.tiling = InkTiling::kGlyphBands;
    look.part = std::int32_t(number - 1);
    look.shown.ink_tiles = glyph_band_tiles(piece.cells, std::size_t(look.part));
  }
  return look;
}

void InkPainter::paint_piece(const PaintedPiece& piece, std::size_t number, ChangeLog* log) {
  start_marks();
  const PieceLook look = piece_look(piece, number);
  paint_part(look.tiling, look.part, piece.placed, look.shown, piece.colour,
             number == 0 ? marks_->last_disc : marks_->glyphs.at(look.part, piece.placed.number),
             log);
}

void InkPainter::rewrite(std::uint8_t* rgb, const std::uint8_t (&value)[3]) {
  rgb[0] = value[0];
  rgb[1] = value[1];
  rgb[2] = value[2];
  if (!marks_) return;
  const PixelPoint at = pixel_of(rgb);
  if (marks_->stamps) marks_->stamps->changed(at.y, at.x, step_);
  marks_->colours.unknown(at.y, at.x);
}

// A label's glyph or a disc remade from its ink, `placed`: its cells within
// the parts that show. `part` counts the glyphs of a label; `last` is how
// the part of its number and ink (see PartMemory) of a label, or the last
// disc, was last painted.
//
// A band of the part painted in the same colour at the same place as
// before, where no pixel changed since before that painting (which thus
// changed nothing), changes nothing again, and is passed over. On a crowded
// ring, the same digits of the labels at one place meet the same pixels
// again and again, and those soon stop changing; the last digit comes back
// every few labels.
void InkPainter::paint_part(InkTiling tiling, std::int32_t part, PlacedInk placed,
                            const RemadeParts& shown, OpaqueColour colour, PaintedPart& last,
                            ChangeLog* log) {
  const std::span<const InkChunk> chunks = atlas_.chunks(placed.number);
  const std::int64_t left = placed.left;
  const std::int64_t top = placed.top;
  const MarksAt marks = marks_at(colour);
  ++step_;
  // Only the chunks of bands with a part that shows are looked at; chunks
  // come row by row.
  const bool glyph = tiling == InkTiling::kGlyphBands;
  const std::uint64_t tiles =
      glyph ? glyph_band_byte(shown.ink_tiles, std::size_t(part)) : shown.ink_tiles;
  std::uint64_t bands = glyph ? tiles : nonzero_bytes(tiles);
  const InkExtent& extent = atlas_.extent(placed.number);
  if (last.placed == placed && last.colour == colour) {
    for (std::uint64_t open = bands; open != 0; open &= open - 1) {
      const int band = std::countr_zero(open);
      const std::uint64_t band_tiles =
          glyph ? std::uint64_t{1} << band : (tiles >> (8 * band)) & 0xff;
      const std::uint64_t band_last =
          glyph ? last.tiles & (std::uint64_t{1} << band) : (last.tiles >> (8 * band)) & 0xff;
      if ((band_tiles & ~band_last) != 0) continue;
      const std::int64_t y0 = top + 8 * band;
      const std::int64_t y1 = band == 7 ? top + extent.last_row + 1 : y0 + 8;
      if (!marks_->stamps->changed_since(y0, y1, left + extent.first, left + extent.end,
                                         last.step)) {
        bands &= ~(std::uint64_t{1} << band);
      }
    }
  }
  last = PaintedPart{placed, colour, tiles, step_};
  // A glyph's bands looked at are bands that show, whose chunks paint all
  // their cells.
  while (bands != 0) {
    const int first_band = std::countr_zero(bands);
    const int end_band = first_band + std::countr_one(bands >> first_band);
    bands &= ~low_bits(end_band);
    const std::uint32_t from = extent.band_start[std::size_t(first_band)];
    const std::uint32_t to = extent.band_start[std::size_t(std::min(end_band, 8))];
    for (const InkChunk& chunk : chunks.subspan(from, to - from)) {
      std::uint64_t cells = glyph ? chunk.ink : painted_cells(tiling, part, chunk, shown);
      const std::int64_t y = top + chunk.row;
      if (cells == 0 || y < 0 || y >= kCanvasHeight) continue;
      // Cut the cells to the canvas's columns.
      const std::int64_t base = left + chunk.column;
      if (base < 0) cells &= base <= -64 ? 0 : ~low_bits(int(-base));
      if (base > kCanvasWidth - 64) {
        cells &= base >= kCanvasWidth ? 0 : low_bits(int(kCanvasWidth - base));
      }
      if (cells == 0) continue;
      if (log != nullptr) {
        blend_cells<true>(chunk, cells, std::int32_t(y), std::int32_t(base), colour, marks, log);
      } else {
        blend_cells<false>(chunk, cells, std::int32_t(y), std::int32_t(base), colour, marks,
                           nullptr);
      }
    }
  }
}

// Blends the cells of a chunk whose first cell is canvas pixel (x, y) in
// `colour`, whose marks are in `marks.slot`. With marks kept, the pixels that hold
// the colour already are passed over (on a crowded ring, most of them) and
// the marks record the pixels that changed (a pixel blended without a change
// holds what it held); with stamps kept, the pixels that change are stamped.
// Each pixel has its level, and the pixels of a chunk are distinct, so they
// are blended one by one, in any order; the opaque ones, which come in long
// runs, are written a run at a time.
template <bool kLogged>
inline void InkPainter::blend_cells(const InkChunk& chunk, std::uint64_t cells, std::int32_t y,
                                    std::int32_t x, OpaqueColour colour, MarksAt marks,
                                    ChangeLog* log) {
  const int slot = marks.slot;
  ChangeStamps* const stamps = marks.stamps;
  if (marks.colours != nullptr) {
    cells &= ~marks.colours->holding(slot, y, x);
    if (cells == 0) return;
  }
  std::uint8_t* const row = canvas_.row(y);
  std::uint64_t changed = 0;
  for (std::uint64_t blended = cells & ~chunk.opaque; blended != 0; blended &= blended - 1) {
    const int bit = std::countr_zero(blended);
    const int level = chunk.levels[std::size_t(bit)];
    std::uint8_t* const p = row + (std::ptrdiff_t{x} + bit) * 3;
    const std::uint8_t red = blend_channel(p[0], colour.red, level);
    const std::uint8_t green = blend_channel(p[1], colour.green, level);
    const std::uint8_t blue = blend_channel(p[2], colour.blue, level);
    if (red != p[0] || green != p[1] || blue != p[2]) {
      if constexpr (kLogged) log->changing(p);
      p[0] = red;
      p[1] = green;
      p[2] = blue;
      changed |= std::uint64_t{1} << bit;
      if (stamps != nullptr) stamps->changed(y, x + bit, step_);
    }
  }
  const std::uint64_t written = cells & chunk.opaque;
  for (std::uint64_t opaque = written; opaque != 0;) {
    const int first = std::countr_zero(opaque);
    const int end = first + std::countr_one(opaque >> first);
    if constexpr (kLogged) {
      for (int i = first; i < end; ++i) log->changing(row + (std::ptrdiff_t{x} + i) * 3);
    }
    blend_run_on_canvas(canvas_, y, x + first, end - first, colour, 256);
    if (stamps != nullptr) stamps->changed_run(y, x + first, end - first, step_);
    opaque &= ~low_bits(end);
  }
  if (marks.colours != nullptr && (changed | written) != 0) {
    marks.colours->painted(slot, y, x, changed | written, written);
  }
}

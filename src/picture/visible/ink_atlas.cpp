/*
 * Makes the inks of discs and glyphs on demand and numbers them by their place in inks_, with
 * extents_ filled in step. A disc is looked up by radius, a glyph by text look and glyph number; a
 * miss rasterises the shape into chunks and registers them through add_ink.
 */
#include "picture/visible/ink_atlas.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "picture/visible/shown_record.h"

InkExtent ink_extent(std::span<const InkChunk> chunks) {
  constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
  InkExtent extent{kNone, 0, kNone, 0};
  for (const InkChunk& chunk : chunks) {
    if (chunk.ink == 0) continue;
    extent.first = std::min(extent.first, chunk.column + std::countr_zero(chunk.ink));
    // Ink in bits 3 to 9 of a chunk at column 64 gives first 67 and end 74, one past the last
    // inked column.
    extent.end = std::max(extent.end, chunk.column + 64 - std::countl_zero(chunk.ink));
    extent.first_row = std::min(extent.first_row, chunk.row);
    extent.last_row = std::max(extent.last_row, chunk.row);
  }
  if (extent.first > extent.end) extent.first = extent.end;
  if (extent.first_row > extent.last_row) extent.first_row = extent.last_row;
  for (std::int32_t band = 0; band < 9; ++band) {
    // Chunks come row by row; the last band holds all rows from 56 on.
    const auto start =
        band == 8
            ? chunks.end()
            : std::lower_bound(chunks.begin(), chunks.end(), band * 8,
                               [](const InkChunk& c, std::int32_t row) { return c.row < row; });
    // Chunks in rows 0, 3, 9 and 20 give starts 0, 2, 3, and 4 from band 3 on; a band without
    // chunks starts where the next one does.
    extent.band_start[std::size_t(band)] = std::uint32_t(start - chunks.begin());
  }
  return extent;
}

void InkBox::join(const InkBox& other) {
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

int InkAtlas::add_ink(std::span<const InkChunk> chunks) {
  inks_.push_back(chunks);
  extents_.push_back(ink_extent(chunks));
  return int(inks_.size() - 1);
}

const DiscInk* InkAtlas::disc_ink(std::int32_t radius) {
  radius = std::max(radius, 0);
  for (const DiscInk& ink : disc_inks_) {
    if (ink.radius == radius) return &ink;
  }
  if (2 * std::int64_t{radius} + 1 > std::min(kCanvasWidth, kCanvasHeight) ||
      inks_.size() + 1 > std::size_t(kMostInks)) {
    return nullptr;
  }
  DiscInk& ink = disc_inks_.emplace_back();
  ink.radius = radius;
  for (const Span& s : shapes_.disc({radius, radius}, radius)) {
    add_ink_run(ink.chunks, s.y, s.x, s.len, blend_level(s.coverage));
  }
  // Registered only once the list is complete, since adding chunks later could move the storage
  // the span points to.
  ink.ink = add_ink(ink.chunks);
  return &ink;
}

TextInk& InkAtlas::text_ink(const TextLook& look) {
  for (TextInk& ink : text_inks_) {
    // Matched by address, so a look must stay in place and unchanged while the atlas is used.
    if (ink.look == &look) return ink;
  }
  TextInk& ink = text_inks_.emplace_back();
  ink.look = &look;
  if (look.font.face) ink.face = look.font.face.value().get();
  ink.metrics = text_metrics(look.font.size);
  return ink;
}

int InkAtlas::make_glyph_ink(TextInk& ink, std::uint32_t glyph) {
  if (glyph >= ink.ink_of_glyph.size()) ink.ink_of_glyph.resize(glyph + 1, kUnknownInk);
  int& number = ink.ink_of_glyph[glyph];
  const GlyphSquare& square = ink.face->square(glyph, ink.metrics.em, ink.metrics.square);
  if (square.failed || inks_.size() + 1 > std::size_t(kMostInks)) {
    // kNoInk is stored too, so glyphs_have_ink does not try the glyph again.
    number = kNoInk;
  } else {
    number = add_ink(glyph_inks_.emplace_back(glyph_ink(square)));
  }
  return number;
}

// The inks of discs and labels: a disc's pixels for each radius and each
// glyph's pixels for each text look, as bits with their blend levels (see
// InkChunk), made when first met and numbered. The walk back judges discs
// and labels whose glyphs all have ink from these, and the painting paints
// from them, so both lay a shape's parts out alike (disc_parts, text_parts).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "picture/paint_list.h"
#include "picture/shapes.h"
#include "picture/text.h"
#include "picture/visible/glyph_layout.h"
#include "picture/visible/ink_chunk.h"

/// The columns an ink reaches (from `first` to `end` - 1, relative to its
/// origin), its first and last rows, and where the chunks of each of its
/// bands of eight rows (see InkTiling) start: band b's are chunks
/// band_start[b] to band_start[b + 1] - 1.
struct InkExtent {
  std::int32_t first = 0;
  std::int32_t end = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
  std::array<std::uint32_t, 9> band_start{};
};

InkExtent ink_extent(std::span<const InkChunk> chunks);

/// Canvas rows y0 to y1 - 1 and columns x0 to x1 - 1, on the canvas or off it.
struct InkBox {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  void join(const InkBox& other);
  bool off_canvas() const {
    return x0 >= kCanvasWidth || x1 <= 0 || y0 >= kCanvasHeight || y1 <= 0;
  }
};

/// The ink of a disc of one radius, its origin at the top-left corner of the
/// disc's square, and its number.
struct DiscInk {
  std::int32_t radius = 0;
  std::vector<InkChunk> chunks;
  int ink = 0;
};

/// The inks of the glyphs of one text look: by glyph, the ink's number, or
/// kUnknownInk (not made yet), or kNoInk for a glyph that cannot be
/// rasterised (or once the inks are used up). No face: no glyph has ink.
constexpr int kUnknownInk = -1;
constexpr int kNoInk = -2;
struct TextInk {
  const TextLook* look = nullptr;
  Face* face = nullptr;
  TextMetrics metrics;
  std::vector<int> ink_of_glyph;
};

class InkAtlas {
 public:
  /// The ink of discs of `radius`, or nothing when such a disc is too large
  /// for its square to lie on the canvas (its ink would be cut) or the inks
  /// are used up.
  const DiscInk* disc_ink(std::int32_t radius);
  /// The glyph inks of `look`, made when first asked for.
  TextInk& text_ink(const TextLook& look);
  /// Whether every glyph of a text laid out has ink, so that it draws (the
  /// face is there and every glyph can be rasterised) and can be judged and
  /// painted from its ink; makes the inks it lacks.
  bool glyphs_have_ink(std::span<const GlyphLayout::Placed> glyphs, TextInk& ink) {
    if (ink.face == nullptr) return false;
    for (const GlyphLayout::Placed& placed : glyphs) {
      const std::uint32_t glyph = placed.glyph;
      int number = glyph < ink.ink_of_glyph.size() ? ink.ink_of_glyph[glyph] : kUnknownInk;
      if (number == kUnknownInk) number = make_glyph_ink(ink, glyph);
      if (number == kNoInk) return false;
    }
    return true;
  }

  std::span<const InkChunk> chunks(int ink) const { return inks_[std::size_t(ink)]; }
  const InkExtent& extent(int ink) const { return extents_[std::size_t(ink)]; }
  /// The box of ink `ink` with its origin at (left, top).
  InkBox box(int ink, std::int64_t left, std::int64_t top) const {
    const InkExtent& e = extent(ink);
    return InkBox{left + e.first, top + e.first_row, left + e.end, top + e.last_row + 1};
  }
  InkBox glyph_box(const GlyphLayout::Placed& placed, const TextInk& ink) const {
    return box(ink.ink_of_glyph[placed.glyph], placed.left, placed.top);
  }

  /// The parts of a disc (its one ink) and of a text whose glyphs have ink,
  /// each given to visit(chunks, left, top, ink number).
  template <typename Visit>
  static void disc_parts(const DiscOp& disc, const DiscInk& ink, Visit visit) {
    visit(std::span<const InkChunk>(ink.chunks), std::int64_t{disc.centre.x} - ink.radius,
          std::int64_t{disc.centre.y} - ink.radius, ink.ink);
  }
  template <typename Visit>
  void text_parts(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                  Visit visit) const {
    for (const GlyphLayout::Placed& placed : glyphs) {
      const int number = ink.ink_of_glyph[placed.glyph];
      visit(inks_[std::size_t(number)], placed.left, placed.top, number);
    }
  }

 private:
  int add_ink(std::span<const InkChunk> chunks);
  // The number of the ink of `glyph`, made now, or kNoInk.
  int make_glyph_ink(TextInk& ink, std::uint32_t glyph);

  ShapeRasteriser shapes_;
  // Made when first met; their chunks never move.
  std::deque<DiscInk> disc_inks_;
  std::deque<TextInk> text_inks_;
  std::deque<std::vector<InkChunk>> glyph_inks_;
  std::vector<std::span<const InkChunk>> inks_;  // by number
  std::vector<InkExtent> extents_;               // by number
};

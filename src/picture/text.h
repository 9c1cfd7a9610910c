// Text on the canvas: one line in a requested font and colour, placed by the
// top-left corner of its box, measured and drawn glyph by glyph.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/fonts.h"
#include "result.h"
#include "utf8.h"

/// The sizes that follow from a font size S (pixels of line box height).
struct TextMetrics {
  float em = 0.0f;              // pixels per em: S / 1.24, held in single precision
  std::int32_t square = 0;      // side n of a glyph's coverage square: S truncated
  std::int32_t drop = 0;        // v: 0.24 em truncated; squares start v rows above the box
  float baseline = 0.0f;        // em - v: the baseline's distance below the box top
  std::int32_t box_height = 0;  // em truncated
};

/// The metrics for size S. Sizes that are not finite or not positive give
/// an empty square; squares are capped at kMaxGlyphSquare pixels a side.
TextMetrics text_metrics(double size);

constexpr std::int32_t kMaxGlyphSquare = 2048;

/// A font request and the colour to draw it in.
struct TextLook {
  TextLook(FontRequest request, OpaqueColour text_colour)
      : font(std::move(request)), colour(text_colour) {}

  FontRequest font;
  OpaqueColour colour;
};

/// The width and height of a text's box in whole pixels.
struct TextSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(TextSize, TextSize) = default;
};

/// The characters of UTF-8 text as Unicode scalar values; each ill-formed
/// sequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text);

/// The box of `text`: the advances and kerning of its glyphs scaled to
/// pixels, and em as the height. A failure held by the request is returned.
Result<TextSize, FontFailure> measure_text(std::string_view text, const TextLook& look);

/// Draws `text` as one line with the top-left corner of its box at canvas
/// pixel (x, y), glyph by glyph in order, each cell blended at coverage
/// k / 255 in single precision; every character, line feeds too, is treated
/// alike. Cells off the canvas are passed over. A failure held by the
/// request is returned before anything is drawn; a glyph that cannot be
/// rasterised is left out, the rest is drawn, and the (last) glyph failure
/// is returned.
DrawResult render_text(Canvas& canvas, std::string_view text, const TextLook& look, std::int32_t x,
                       std::int32_t y);

/// A pen position or a width truncated to whole pixels, saturating at the
/// 32-bit limits (every float converts to double exactly).
inline std::int32_t truncate_pen(float pen) { return saturate_to_int32(pen); }

/// The coverage of a glyph's cell of value k (0 to 255): k / 255 in single
/// precision, as text is drawn.
double glyph_coverage(std::uint8_t k);

/// The character that starts at text[i] (i < text.size()), moving i past it;
/// a maximal ill-formed part of a UTF-8 sequence reads as one U+FFFD.
inline char32_t next_character(std::string_view text, std::size_t& i) {
  const Utf8Character c = next_utf8_character(text, i);
  return c.valid ? c.value : U'\uFFFD';
}

/// Where a walk along the glyphs of a text stands between two glyphs: the
/// pen, the glyph before (0 for none yet) and the byte where the next
/// character starts.
struct PenState {
  float pen = 0.0f;
  std::uint32_t previous = 0;
  std::size_t next = 0;
};

/// place_glyphs from `start` on, stopping after the first glyph for which
/// visit(glyph, left, top) returns false; returns where the walk stands then
/// (next == text.size() when it went to the end). A walk stopped and resumed
/// from the returned state visits what one walk would.
template <typename Visit>
PenState place_glyphs_from(std::string_view text, const Face& face, const TextMetrics& m,
                           std::int32_t x, std::int32_t y, PenState start, Visit visit) {
  const float units_per_em = static_cast<float>(face.units_per_em());
  const std::int64_t top = std::int64_t{y} - m.drop;
  PenState at = start;
  while (at.next < text.size()) {
    const std::uint32_t glyph = face.glyph_for(next_character(text, at.next));
    if (glyph == 0) continue;
    if (at.previous != 0) {
      at.pen += static_cast<float>(face.kerning(at.previous, glyph)) * m.em / units_per_em;
    }
    const bool go_on = visit(glyph, std::int64_t{x} + truncate_pen(at.pen), top);
    at.pen += static_cast<float>(face.advance(glyph)) * m.em / units_per_em;
    at.previous = glyph;
    if (!go_on) break;
  }
  return at;
}

/// Lays out `text` in `face` at the sizes `m`, with the top-left corner of
/// the text box at (x, y), as render_text does: calls visit(glyph, left, top)
/// for each glyph drawn, in order, with the canvas cell of the top-left
/// corner of its square (face.square(glyph, m.em, m.square)). Characters
/// without a glyph and without the face's U+FFFD are passed over. The pen
/// moves in single precision: the pair's kerning, then the square at the
/// truncated pen, then the advance.
template <typename Visit>
void place_glyphs(std::string_view text, const Face& face, const TextMetrics& m, std::int32_t x,
                  std::int32_t y, Visit visit) {
  place_glyphs_from(text, face, m, x, y, PenState{},
                    [&](std::uint32_t glyph, std::int64_t left, std::int64_t top) {
                      visit(glyph, left, top);
                      return true;
                    });
}

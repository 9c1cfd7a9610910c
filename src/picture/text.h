// Text on the canvas: one line in a requested font and colour, placed by the
// top-left corner of its box, measured and drawn glyph by glyph.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/fonts.h"
#include "result.h"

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

/// A font request and the colour to draw it in, always fully opaque.
struct TextLook {
  /// The colour's alpha is ignored: text is drawn opaque.
  TextLook(FontRequest request, Colour colour);

  FontRequest font;
  Colour colour;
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
/// pixel (x, y); every character, line feeds too, is treated alike. Cells
/// off the canvas are passed over. A failure held by the request is returned
/// before anything is drawn; a glyph that cannot be rasterised is left out,
/// the rest is drawn, and the (last) glyph failure is returned.
/// Appends to `spans` the coverage of `text` as render_text draws it, glyph by
/// glyph in order, clipped to the canvas: each cell's coverage is k / 255 in
/// single precision. Fails as render_text does; after a glyph failure the
/// spans of the other glyphs are there.
DrawResult text_spans(std::string_view text, const TextLook& look, std::int32_t x, std::int32_t y,
                      std::vector<Span>& spans);

DrawResult render_text(Canvas& canvas, std::string_view text, const TextLook& look, std::int32_t x,
                       std::int32_t y);

/// A pen position truncated to whole pixels, saturating at the 32-bit limits.
std::int32_t truncate_pen(float pen);

/// Text made of the ten decimal digits only, as node labels are, laid out
/// from tables made once: each digit's glyph, advance and ink, and the
/// kerning of every pair. Gives exactly the ink text_spans gives, as bits.
class DigitText {
 public:
  /// The tables for `look`; fails as drawing the ten digits with it would.
  static Result<DigitText, DrawFailure> make(const TextLook& look);

  /// Calls visit(chunks, left, top, digit) for each glyph of `digits`
  /// (characters '0' to '9' only) with the top-left corner of the text box at
  /// (x, y), laid out as text_spans lays them out: the glyph's ink chunks,
  /// row by row and left to right, the canvas cell of its square's top-left
  /// corner (the chunks are not clipped to the canvas), and its digit (0 to
  /// 9), whose chunks are always the same.
  template <typename Visit>
  void for_each_glyph(std::string_view digits, std::int32_t x, std::int32_t y, Visit visit) const {
    // The same single-precision steps as text_spans: kerning, then the square
    // at the truncated pen, then the advance.
    const std::int64_t top = std::int64_t{y} - drop_;
    float pen = 0.0f;
    int previous = -1;
    for (const char c : digits) {
      const int d = c - '0';
      const Digit& digit = digits_[std::size_t(d)];
      if (!digit.drawn) continue;
      if (previous >= 0) pen += kerning_[std::size_t(previous)][std::size_t(d)];
      visit(std::span<const InkChunk>(digit.chunks), std::int64_t{x} + truncate_pen(pen), top, d);
      pen += digit.advance;
      previous = d;
    }
  }

 private:
  DigitText() = default;

  struct Digit {
    bool drawn = false;            // false: the face has no glyph for it, it is passed over
    float advance = 0.0f;          // pixels
    std::vector<InkChunk> chunks;  // the ink of its square, row by row
  };
  std::array<Digit, 10> digits_{};
  std::array<std::array<float, 10>, 10> kerning_{};  // pixels, by left and right digit
  std::int32_t drop_ = 0;
};

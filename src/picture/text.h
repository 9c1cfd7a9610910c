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

/// Appends the spans of row `row` of a glyph's square placed with its
/// top-left cell at (left, top), clipped to the canvas's columns: each cell's
/// coverage is k / 255 in single precision. The row lies on the canvas.
void append_glyph_row_spans(std::vector<Span>& spans, const GlyphSquare& square, std::size_t row,
                            std::int64_t left, std::int64_t top);

/// A pen position truncated to whole pixels, saturating at the 32-bit limits.
std::int32_t truncate_pen(float pen);

/// Text made of the ten decimal digits only, as node labels are, laid out
/// from tables made once: each digit's glyph, advance and square, and the
/// kerning of every pair. Gives exactly the spans text_spans gives.
class DigitText {
 public:
  /// The tables for `look`; fails as drawing the ten digits with it would.
  static Result<DigitText, DrawFailure> make(const TextLook& look);

  /// Appends the spans of `digits` (characters '0' to '9' only) with the
  /// top-left corner of the text box at (x, y), as text_spans would, but
  /// passes over the ink of a glyph, and of each of its rows,
  /// for which hidden(top, bottom, left, right) is true, given the box of
  /// that ink on the canvas (rows top to bottom - 1, columns left to
  /// right - 1, never empty).

  /// Calls visit(chunks, left, top) for each glyph of `digits` (characters
  /// '0' to '9' only) with the top-left corner of the text box at (x, y),
  /// laid out as spans_unless lays them out: the glyph's ink chunks, row by
  /// row and left to right, and the canvas cell of its square's top-left
  /// corner.
  template <typename Visit>
  void for_each_glyph(std::string_view digits, std::int32_t x, std::int32_t y, Visit visit) const {
    lay_out(digits, x, y, [&](const Digit& digit, std::int64_t left, std::int64_t top) {
      visit(std::span<const InkChunk>(digit.chunks), left, top);
    });
  }

  template <typename Hidden>
  void spans_unless(std::string_view digits, std::int32_t x, std::int32_t y, std::vector<Span>& out,
                    Hidden hidden) const {
    lay_out(digits, x, y, [&](const Digit& digit, std::int64_t left, std::int64_t top) {
      const GlyphSquare& square = *digit.square;
      const std::int64_t t = std::max<std::int64_t>(top + square.ink_top, 0);
      const std::int64_t b = std::min<std::int64_t>(top + square.ink_bottom, kCanvasHeight);
      const std::int64_t l = std::max<std::int64_t>(left + square.ink_left, 0);
      const std::int64_t r = std::min<std::int64_t>(left + square.ink_right, kCanvasWidth);
      if (t < b && l < r &&
          !hidden(std::int32_t(t), std::int32_t(b), std::int32_t(l), std::int32_t(r))) {
        for (std::int64_t y = t; y < b; ++y) {
          const auto row = static_cast<std::size_t>(y - top);
          if (square.row_start[row] == square.row_start[row + 1]) continue;
          const std::int64_t row_l = std::max<std::int64_t>(left + square.row_left[row], 0);
          const std::int64_t row_r =
              std::min<std::int64_t>(left + square.row_right[row], kCanvasWidth);
          if (row_l >= row_r || hidden(std::int32_t(y), std::int32_t(y + 1), std::int32_t(row_l),
                                       std::int32_t(row_r))) {
            continue;
          }
          append_glyph_row_spans(out, square, row, left, top);
        }
      }
    });
  }

 private:
  DigitText() = default;

  struct Digit {
    bool drawn = false;    // false: the face has no glyph for it, it is passed over
    float advance = 0.0f;  // pixels
    const GlyphSquare* square = nullptr;
    std::vector<InkChunk> chunks;  // the square's ink, row by row
  };

  // Calls visit(digit, left, top) for each drawn digit of `digits` with the
  // canvas cell of its square's top-left corner, in the same single-precision
  // steps as text_spans: kerning, then the square at the truncated pen, then
  // the advance.
  template <typename Visit>
  void lay_out(std::string_view digits, std::int32_t x, std::int32_t y, Visit visit) const {
    const std::int64_t top = std::int64_t{y} - drop_;
    float pen = 0.0f;
    int previous = -1;
    for (const char c : digits) {
      const int d = c - '0';
      const Digit& digit = digits_[std::size_t(d)];
      if (!digit.drawn) continue;
      if (previous >= 0) pen += kerning_[std::size_t(previous)][std::size_t(d)];
      visit(digit, std::int64_t{x} + truncate_pen(pen), top);
      pen += digit.advance;
      previous = d;
    }
  }
  std::array<Digit, 10> digits_{};
  std::array<std::array<float, 10>, 10> kerning_{};  // pixels, by left and right digit
  std::int32_t side_ = 0;
  std::int32_t drop_ = 0;
};

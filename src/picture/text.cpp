// Laying out and drawing one line of text.
//
// A font size S is the height of the line box. Glyphs are drawn at
// em = S / 1.24 pixels per em, each into its own n by n coverage square
// (n = S truncated) with the glyph's origin at the point (0, em) of the square,
// that is em rows below the square's top. Squares sit v = 0.24 em rows above
// the text box, so the baseline lies em - v below the box's top. Ink left of
// the origin, more than em above the baseline, or otherwise outside the square
// is lost; that is the look the picture has always had.
//
// Horizontal positions run in single precision along a pen that starts at 0:
// before a glyph the kerning with the previous glyph is added, after it its
// advance, both in font units scaled by em / units per em. Each square goes to
// the pen's whole pixel (truncated), so glyphs sit on whole pixels and the
// fraction is carried on, not lost.
//
// Glyph choice is the same for measuring and drawing: the face's glyph for the
// character, else its glyph for U+FFFD, else the character is passed over and
// does not break the kerning pair around it. There is no shaping.
//
// Coverage k (0 to 255) enters the canvas as opacity k / 255, computed in
// single precision, through the canvas's blend rule: 255 writes the colour,
// 0 leaves the pixel, anything between blends. Cells of coverage 0 are never
// written, so overlapping squares never erase an earlier glyph. Rasterising
// itself (the font back end's job) scales the unscaled outline exactly rather
// than rounding the size to 1/64 pixel; see font_backend.h.
#include "picture/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "utf8.h"

namespace {

// Calls visit(glyph) for the glyphs of the text in order, after fallback
// and skipping, decoding as it goes.
template <typename Visit>
void for_each_glyph_of(std::string_view text, const Face& face, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t glyph = face.glyph_for(next_character(text, i));
    if (glyph != 0) visit(glyph);
  }
}

// The coverage of each value k as the opacity k / 255 in single precision.
const std::array<double, 256>& coverage_values() {
  static const std::array<double, 256> values = [] {
    std::array<double, 256> table{};
    for (int k = 0; k < 256; ++k) table[k] = static_cast<double>(static_cast<float>(k) / 255.0f);
    return table;
  }();
  return values;
}

// Appends the spans of row `row` of a glyph's square placed with its
// top-left cell at (left, top), clipped to the canvas's columns: each cell's
// coverage is k / 255 in single precision. The row lies on the canvas.
void append_glyph_row_spans(std::vector<Span>& spans, const GlyphSquare& square, std::size_t row,
                            std::int64_t left, std::int64_t top) {
  const auto& coverage = coverage_values();
  const auto y = static_cast<std::int32_t>(top + std::int64_t(row));
  for (std::uint32_t i = square.row_start[row]; i < square.row_start[row + 1]; ++i) {
    const CoverageRun& run = square.runs[i];
    const std::int64_t x0 = std::max<std::int64_t>(left + run.column, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + run.column + run.len, kCanvasWidth);
    if (x0 < x1) {
      spans.push_back(Span{y, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1 - x0),
                           coverage[run.k]});
    }
  }
}

// Appends the spans of a glyph's square with its top-left cell at (left,
// top); parts off the canvas are passed over, a square wholly off it costs
// nothing.
void append_square_spans(std::vector<Span>& spans, const GlyphSquare& square, std::int32_t n,
                         std::int64_t left, std::int64_t top) {
  if (left >= kCanvasWidth || top >= kCanvasHeight || left + n <= 0 || top + n <= 0) return;
  const std::int64_t first = std::max<std::int64_t>(top, 0);
  const std::int64_t end = std::min<std::int64_t>(top + n, kCanvasHeight);
  for (std::int64_t y = first; y < end; ++y) {
    append_glyph_row_spans(spans, square, static_cast<std::size_t>(y - top), left, top);
  }
}

}  // namespace

TextMetrics text_metrics(double size) {
  TextMetrics m;
  if (!std::isfinite(size) || size <= 0.0) return m;
  const double capped = std::min(size, double(kMaxGlyphSquare));
  m.em = static_cast<float>(capped / 1.24);
  m.square = static_cast<std::int32_t>(capped);
  m.drop = static_cast<std::int32_t>(0.24f * m.em);
  m.baseline = m.em - static_cast<float>(m.drop);
  m.box_height = static_cast<std::int32_t>(m.em);
  return m;
}

double glyph_coverage(std::uint8_t k) { return coverage_values()[k]; }

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_character(text, i));
  return out;
}

Result<TextSize, FontFailure> measure_text(std::string_view text, const TextLook& look) {
  if (!look.font.face) return Unexpected{look.font.face.error()};
  const Face& face = *look.font.face.value();
  const TextMetrics m = text_metrics(look.font.size);
  std::int64_t sum = 0;  // font units
  std::uint32_t previous = 0;
  for_each_glyph_of(text, face, [&](std::uint32_t glyph) {
    if (previous != 0) sum += face.kerning(previous, glyph);
    sum += face.advance(glyph);
    previous = glyph;
  });
  const float width = m.em * static_cast<float>(sum) / static_cast<float>(face.units_per_em());
  return TextSize{truncate_pen(width), m.box_height};
}

namespace {

// What the glyphs of a text's rest hold for a walk that stops early.
struct RestOfText {
  bool bounded = false;      // the rest has few enough distinct glyphs to bound the pen
  std::int32_t least_advance = 0;  // font units, over the rest's glyphs
  std::int32_t least_kerning = 0;  // font units, over pairs of them (and the glyph before), or 0
  const GlyphSquare* last_failed = nullptr;  // the square of the rest's last glyph that fails
};

// Reads the glyphs of text[at.next...]: the least advance among them, the
// most negative kerning of a pair of them (the glyph before them, at.previous,
// counted as a left one), and the last whose square fails. More than
// kMostGlyphs distinct glyphs give up the bound, for the pairs would be many.
RestOfText read_rest(std::string_view text, Face& face, const TextMetrics& m, const PenState& at,
                     std::array<const GlyphSquare*, 256>& low_squares) {
  constexpr std::size_t kMostGlyphs = 64;
  RestOfText rest;
  std::vector<std::uint32_t> glyphs;
  std::array<bool, 256> low_seen{};
  // A byte of ASCII seen before says all there is to say at once: whether
  // its glyph fails, and that the glyph is counted.
  std::array<bool, 128> byte_seen{};
  std::array<const GlyphSquare*, 128> byte_fails{};
  for (std::size_t i = at.next; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < byte_seen.size() && byte_seen[byte]) {
      if (byte_fails[byte] != nullptr) rest.last_failed = byte_fails[byte];
      ++i;
      continue;
    }
    const std::uint32_t glyph = face.glyph_for(next_character(text, i));
    if (byte < byte_seen.size()) byte_seen[byte] = true;
    if (glyph == 0) continue;
    const bool low = glyph < low_seen.size();
    const GlyphSquare* square = low ? low_squares[glyph] : nullptr;
    if (square == nullptr) square = &face.square(glyph, m.em, m.square);
    if (low) low_squares[glyph] = square;
    if (square->failed) rest.last_failed = square;
    if (byte < byte_seen.size() && square->failed) byte_fails[byte] = square;
    if (low ? low_seen[glyph]
            : std::find(glyphs.begin(), glyphs.end(), glyph) != glyphs.end()) {
      continue;
    }
    if (low) low_seen[glyph] = true;
    if (glyphs.size() < kMostGlyphs) glyphs.push_back(glyph);
    else return rest;  // not bounded
  }
  rest.bounded = true;
  if (glyphs.empty()) return rest;
  rest.least_advance = face.advance(glyphs.front());
  for (const std::uint32_t right : glyphs) {
    rest.least_advance = std::min(rest.least_advance, face.advance(right));
    rest.least_kerning = std::min(rest.least_kerning, face.kerning(at.previous, right));
    for (const std::uint32_t left : glyphs) {
      rest.least_kerning = std::min(rest.least_kerning, face.kerning(left, right));
    }
  }
  return rest;
}

// Whether no glyph of the rest can reach the canvas when the walk stands at
// `at`, with the text's left edge at x.
//
// A step of the walk moves the pen p to fl(fl(p + k) + a), the square going
// to the column x + trunc(fl(p + k)), where k and a are the pair's kerning
// and the glyph's advance, each scaled to pixels as the walk scales them.
// Rounding to nearest is monotone, and so is the scaling, so with K and A
// the least kerning (or 0) and the least advance of the rest, scaled alike,
// every step from a pen p >= P gives a pen >= g(P) = fl(fl(P + K) + A) and a
// column >= x + trunc(fl(P + K)). When g(P) >= P, every later pen stays at
// or right of P, and so every later square starts at or right of that
// column: past the canvas's right edge, no square of the rest comes back.
// Rounding can make g(P) < P where the pen's steps are small against its
// precision; then the walk goes on.
bool rest_stays_right(const RestOfText& rest, const Face& face, const TextMetrics& m,
                      const PenState& at, std::int32_t x) {
  if (!rest.bounded || face.units_per_em() <= 0 || !(m.em > 0.0f) || !std::isfinite(at.pen)) {
    return false;
  }
  const float units_per_em = static_cast<float>(face.units_per_em());
  const float kerning = static_cast<float>(rest.least_kerning) * m.em / units_per_em;
  const float advance = static_cast<float>(rest.least_advance) * m.em / units_per_em;
  const float kerned = at.pen + kerning;
  const float next = kerned + advance;
  return next >= at.pen && std::int64_t{x} + truncate_pen(kerned) >= kCanvasWidth;
}

// Lays `text` out as render_text draws it, appending each glyph's spans,
// clipped to the canvas, to `spans` and then calling glyph_done(spans).
template <typename GlyphDone>
DrawResult lay_out_text(std::string_view text, const TextLook& look, std::int32_t x, std::int32_t y,
                        std::vector<Span>& spans, GlyphDone glyph_done) {
  // The top-left anchor means the text's width does not move it, so it is
  // not measured first; a missing face fails it before anything is drawn.
  if (!look.font.face) return Unexpected{font_draw_failure(look.font.face.error())};

  Face& face = *look.font.face.value();
  const TextMetrics m = text_metrics(look.font.size);
  std::optional<FontFailure> glyph_failure;
  const auto fail_with = [&](const GlyphSquare& square) {
    glyph_failure = FontFailure{FontFailureKind::kGlyph, look.font.family,
                                style_name(look.font.style), square.failure};
  };
  // The squares of low glyphs at hand, since a long text repeats a few.
  std::array<const GlyphSquare*, 256> low_squares{};
  // A text that runs on far past the canvas's right edge stops there once
  // (see rest_stays_right), when the rest cannot come back.
  const std::int64_t far_right = std::int64_t{kCanvasWidth} + 2 * std::int64_t{m.square};
  bool stop_tried = false;
  const auto visit = [&](std::uint32_t glyph, std::int64_t left, std::int64_t top) {
    // Every glyph's square is made, even one that lands off the canvas, so
    // that a glyph that cannot be rasterised fails the text wherever it is.
    const GlyphSquare* known = glyph < low_squares.size() ? low_squares[glyph] : nullptr;
    const GlyphSquare& square = known != nullptr ? *known : face.square(glyph, m.em, m.square);
    if (glyph < low_squares.size()) low_squares[glyph] = &square;
    if (square.failed) {
      fail_with(square);
    } else {
      append_square_spans(spans, square, m.square, left, top);
      glyph_done(spans);
    }
    return stop_tried || left < far_right;
  };
  PenState at = place_glyphs_from(text, face, m, x, y, PenState{}, visit);
  if (at.next < text.size()) {
    stop_tried = true;
    // The rest's squares are made as the walk would make them, and its last
    // failing glyph fails the text as it would have.
    const RestOfText rest = read_rest(text, face, m, at, low_squares);
    if (rest_stays_right(rest, face, m, at, x)) {
      if (rest.last_failed != nullptr) fail_with(*rest.last_failed);
    } else {
      at = place_glyphs_from(text, face, m, x, y, at, visit);
    }
  }
  if (glyph_failure) return Unexpected{font_draw_failure(std::move(*glyph_failure))};
  return {};
}

}  // namespace

DrawResult render_text(Canvas& canvas, std::string_view text, const TextLook& look, std::int32_t x,
                       std::int32_t y) {
  // Each glyph is painted as soon as it is laid out: the same blends in the
  // same order as painting all the spans at the end, without holding them.
  // A glyph failure leaves the other glyphs drawn.
  std::vector<Span> spans;
  return lay_out_text(text, look, x, y, spans, [&](std::vector<Span>& glyph) {
    blend_spans(canvas, glyph, look.colour);
    glyph.clear();
  });
}

/*
 * Checks the decoding, measuring and drawing of text against results worked out another way: sums
 * over FreeType's own advances and kerning, a text drawn one glyph at a time, and spans gathered
 * without stopping early. The drawing tests fill a canvas with the background, call render_text,
 * then compare whole canvases or study the pixels that changed. TextTest gives its tests a private
 * font set-up, while the failure and fallback tests build their own because they need an absent,
 * damaged or different font. The ink and background each exist in two forms, one for drawing and
 * one for comparing, which must be changed together.
 */
#include "picture/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "font_fixture.h"
#include "support.h"

using namespace font_fixture;

namespace {

constexpr OpaqueColour kInk{250, 249, 245};

// ink_box counts every pixel that is not kBackgroundRgb, so kBackground has to be that same colour
// or a blank canvas would seem full of ink.
Canvas background_canvas() {
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {kCanvasWidth, kCanvasHeight}, kBackground.red, kBackground.green,
            kBackground.blue);
  return canvas;
}

// Pixels are three bytes each in red, green, blue order. Nothing checks the range, so callers keep
// x and y on the canvas.
DecodedPng::Rgb pixel(const Canvas& canvas, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = canvas.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

constexpr DecodedPng::Rgb kBackgroundRgb{38, 38, 36};
constexpr DecodedPng::Rgb kInkRgb{250, 249, 245};

// Starts inside out, so the first inked pixel sets all four edges through min and max. On a blank
// canvas it stays that way with pixels at 0, and a loop from x0 to x1 runs no times.
struct Box {
  std::int32_t x0 = kCanvasWidth, y0 = kCanvasHeight, x1 = -1, y1 = -1;  // inclusive
  int pixels = 0;
};

// Where the canvas differs from the plain background.
Box ink_box(const Canvas& canvas) {
  Box box;
  for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
    for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
      if (pixel(canvas, x, y) == kBackgroundRgb) continue;
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
      box.y0 = std::min(box.y0, y);
      box.y1 = std::max(box.y1, y);
      ++box.pixels;
    }
  }
  return box;
}

// Reads as many bytes of b as a has, so both canvases must be of one size.
bool same_pixels(const Canvas& a, const Canvas& b) {
  return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
}

// Liberation Sans Regular and Bold (no U+FFFD) under a private configuration.
class TextTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, not the order written here: the
  // directory must exist before fonts are copied into it, and the configuration before the system
  // built on it. Keep the declarations in this order.
  TextTest()
      : regular_(copy_font(dir_, kRegular)),
        config_(make_config(kArialIsLiberation, {regular_, copy_font(dir_, kBold)})),
        system_(fontconfig_system(config_)) {}

  TextLook look(double size, FaceStyle style = FaceStyle::kNormal) {
    return TextLook(FontRequest(system_, "sans-serif", size, style), kInk);
  }

  TempDir dir_;
  std::filesystem::path regular_;
  ConfigPtr config_;
  FontSystem system_;
};

// FreeType's own view of a font file, independent of the code under test.
class FreeTypeView {
 public:
  explicit FreeTypeView(const std::filesystem::path& file) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, file.c_str(), 0, &face_);
  }
  // The face goes first, because FT_Done_FreeType also destroys the faces its library still holds
  // and face_ would then dangle.
  ~FreeTypeView() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // Gives 0 when the face has no glyph for the character, which the tests take as the sign to pass
  // over it.
  FT_UInt glyph(char32_t c) const { return FT_Get_Char_Index(face_, c); }
  // In font units, not pixels: FT_LOAD_NO_SCALE needs no size set on the face and yields whole
  // numbers, so sums stay exact until they are scaled.
  long advance(FT_UInt g) const {
    FT_Fixed a = 0;
    FT_Get_Advance(face_, g, FT_LOAD_NO_SCALE, &a);
    return a;
  }
  // Also in font units, for a on the left and b on the right. A negative value pulls the pair
  // together.
  long kerning(FT_UInt a, FT_UInt b) const {
    FT_Vector k{};
    FT_Get_Kerning(face_, a, b, FT_KERNING_UNSCALED, &k);
    return k.x;
  }
  // The divisor that turns font units into fractions of the em.
  float upem() const { return float(face_->units_per_EM); }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

TEST(TextMetrics, MatchTheTableForTheSizesInUse) {
  struct Case {
    double size;
    float em;
    std::int32_t square, drop;
    float baseline;
    std::int32_t box_height;
  };
  // The em is the size divided by 1.24, so 30 gives 24.19355 and 40 gives 32.25806, and the box
  // height is that value truncated. The tolerances below are half a unit of the last digit written
  // here.
  const Case cases[] = {
      {30, 24.19355f, 30, 5, 19.19f, 24},
      {40, 32.25806f, 40, 7, 25.26f, 32},
  };
  for (const Case& c : cases) {
    const TextMetrics m = text_metrics(c.size);
    EXPECT_NEAR(m.em, c.em, 5e-6) << c.size;
    EXPECT_EQ(m.square, c.square) << c.size;
    EXPECT_EQ(m.drop, c.drop) << c.size;
    EXPECT_NEAR(m.baseline, c.baseline, 0.005) << c.size;
    EXPECT_EQ(m.box_height, c.box_height) << c.size;
  }
}

TEST(DecodeUtf8, GivesScalarValuesAndOneReplacementPerIllFormedPart) {
  struct Case {
    std::string text;
    std::u32string expected;
  };
  // A cut-off but so far valid start such as E4 B8 counts as one part. ED cannot be followed by
  // A0, nor F4 by 90, so there every byte becomes its own U+FFFD. The literal before "B" is split
  // because a hex escape would otherwise take in the B as another digit.
  const Case cases[] = {
      {"", U""},
      {"Loop (1, 2)", U"Loop (1, 2)"},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"\u00E9\u4E2D\U0001F600"},
      {"a\nb", U"a\nb"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                   // overlong
      {"\xE4\xB8", U"\uFFFD"},                         // cut short
      {"\xE4\xB8x", U"\uFFFDx"},                       // cut short, then ASCII
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},         // surrogate
      {"A\xF4\x90\x80\x80" "B", U"A\uFFFD\uFFFD\uFFFD\uFFFDB"},  // above U+10FFFF
      {"\x80\xFF", U"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8(c.text), c.expected) << c.text;
  }
}

TEST_F(TextTest, MeasuresAdvancesAndKerningAsFreeTypeReadsThem) {
  const FreeTypeView regular(regular_);
  const FreeTypeView bold(installed_font(kBold));
  // Without a pair that really kerns, the comparison below would pass even if kerning were
  // ignored.
  ASSERT_NE(regular.kerning(regular.glyph('A'), regular.glyph('V')), 0);  // kerning is exercised

  // Liberation Sans has no U+4E2D and no U+FFFD: the character is passed
  // over, and A and V still kern.
  const std::u32string texts[] = {U"", U"H", U"AV", U"A\u4E2DV", U"To", U"11",
                                  U"Loop (1, 2, 3, 1) is a cycle", U"Tooo\u4E2D"};
  for (FaceStyle style : {FaceStyle::kNormal, FaceStyle::kBold}) {
    const FreeTypeView& ft = style == FaceStyle::kBold ? bold : regular;
    for (double size : {30.0, 40.0}) {
      const TextLook text_look = look(size, style);
      for (const std::u32string& text : texts) {
        long sum = 0;
        FT_UInt previous = 0;
        for (char32_t c : text) {
          const FT_UInt g = ft.glyph(c);
          // Leaves previous untouched, so the next glyph kerns against the last one that was
          // really placed.
          if (g == 0) continue;
          if (previous != 0) sum += ft.kerning(previous, g);
          sum += ft.advance(g);
          previous = g;
        }
        const float em = float(size / 1.24);
        // The width is summed in font units and scaled once at the end. The comparison is exact,
        // so the single precision and the multiply before the divide matter: another order could
        // round across a whole pixel. The height does not depend on the text.
        const TextSize expected{std::int32_t(em * float(sum) / ft.upem()), std::int32_t(em)};
        std::string utf8;
        for (char32_t c : text) {
          // Any character beyond ASCII is encoded as U+4E2D, so adding a different one to texts
          // needs a branch of its own here.
          if (c < 0x80) {
            utf8 += char(c);
          } else {
            utf8 += "\xE4\xB8\xAD";  // the only other character used
          }
        }
        const auto measured = measure_text(utf8, text_look);
        ASSERT_TRUE(measured.has_value());
        EXPECT_EQ(measured.value(), expected) << utf8 << " at " << size;
      }
    }
  }
}

TEST_F(TextTest, DrawsEachGlyphAtThePensWholePixel) {
  // Drawing a text in one go equals drawing its glyphs one by one where the
  // pen puts them (FreeType's advances and kerning, scaled in single
  // precision, truncated): the same positions, the same blending of
  // overlapping squares, no glyph erasing another.
  const FreeTypeView ft(regular_);
  const TextLook text_look = look(30);
  const float em = text_metrics(30).em;
  const std::string texts[] = {"HH", "AV", "To", "ij", "W\xE4\xB8\xADW", "P.11"};
  for (const std::string& text : texts) {
    Canvas whole = background_canvas();
    ASSERT_TRUE(render_text(whole, text, text_look, 100, 300).has_value());
    Canvas pieces = background_canvas();
    float pen = 0.0f;
    FT_UInt previous = 0;
    for (char32_t c : decode_utf8(text)) {
      const FT_UInt g = ft.glyph(c);
      if (g == 0) continue;
      // Kerning moves the pen before the glyph is drawn and the advance moves it afterwards. Each
      // step is scaled by itself, unlike the single scaling in the measuring test, so that
      // rounding builds up as it does in the drawn text.
      if (previous != 0) pen += float(ft.kerning(previous, g)) * em / ft.upem();
      std::string one;
      // The cast keeps the character whole because only ASCII gets this far: the one other
      // character in texts has no glyph in this font and was skipped above.
      one += char(c);
      // Only the position passed on is truncated. The pen keeps its fraction, so a pen at 17.4
      // draws at 117 and the 0.4 still counts towards the next glyph.
      ASSERT_TRUE(render_text(pieces, one, text_look, 100 + std::int32_t(pen), 300).has_value());
      pen += float(ft.advance(g)) * em / ft.upem();
      previous = g;
    }
    EXPECT_TRUE(same_pixels(whole, pieces)) << text;
    // Two blank canvases would also be equal, so some ink is required.
    EXPECT_GT(ink_box(whole).pixels, 0) << text;
  }
}

TEST_F(TextTest, PutsTheBaselineEmMinusDropBelowTheBoxTop) {
  // 'H' stands on the baseline: its last row of full ink is the row above
  // the one the baseline crosses, which is only partly covered.
  struct Case {
    double size;
    std::int32_t baseline_row;  // below the box top: em - v, truncated
  };
  // The baselines lie 19.19 and 25.26 pixels below the box top. With the top at 300, the last
  // inked rows are therefore 319 and 325.
  const Case cases[] = {{30, 19}, {40, 25}};
  for (const Case& c : cases) {
    Canvas canvas = background_canvas();
    ASSERT_TRUE(render_text(canvas, "H", look(c.size), 100, 300).has_value());
    const Box box = ink_box(canvas);
    EXPECT_EQ(box.y1, 300 + c.baseline_row) << c.size;
    EXPECT_GE(box.x0, 100);
    EXPECT_LT(box.x1, 100 + text_metrics(c.size).square);
    // The glyph's square may begin above the box by the drop, which at size 30 allows ink from row
    // 295.
    EXPECT_GE(box.y0, 300 - text_metrics(c.size).drop);
    int full_above = 0;
    int full_on = 0;
    for (std::int32_t x = box.x0; x <= box.x1; ++x) {
      // Each comparison adds 1 or 0, which counts the pixels of full ink in the row.
      full_above += pixel(canvas, x, box.y1 - 1) == kInkRgb;
      full_on += pixel(canvas, x, box.y1) == kInkRgb;
    }
    EXPECT_GT(full_above, 0) << c.size;
    // At size 30 the stems reach only 0.19 of the way into row 319, so none of its pixels can be
    // full ink.
    EXPECT_EQ(full_on, 0) << c.size;
  }
}

TEST_F(TextTest, WritesFullCoverageExactlyAndBlendsTheRest) {
  Canvas canvas = background_canvas();
  ASSERT_TRUE(render_text(canvas, "Ag", look(40, FaceStyle::kBold), 50, 50).has_value());
  int exact = 0;
  int blended = 0;
  // The text starts at 50, 50 with squares of 40 pixels, so this corner of the canvas holds both
  // glyphs.
  for (std::int32_t y = 0; y < 150; ++y) {
    for (std::int32_t x = 0; x < 150; ++x) {
      const auto p = pixel(canvas, x, y);
      if (p == kBackgroundRgb) continue;
      if (p == kInkRgb) {
        ++exact;
        continue;
      }
      ++blended;
      // A blend lies between the background and the ink in every channel.
      EXPECT_TRUE(p.r >= 38 && p.r <= 250 && p.g >= 38 && p.g <= 249 && p.b >= 36 && p.b <= 245);
    }
  }
  // These floors keep the test from passing on a blank canvas, or on one where every pixel is full
  // ink or every pixel is blended.
  EXPECT_GT(exact, 50);
  EXPECT_GT(blended, 20);
}

TEST_F(TextTest, LosesInkLeftOfTheOrigin) {
  // Liberation's 'j' hooks left of its origin; that part is cut at the
  // square's left edge, while its descender still shows below the baseline.
  Canvas canvas = background_canvas();
  ASSERT_TRUE(render_text(canvas, "j", look(30), 100, 300).has_value());
  const Box box = ink_box(canvas);
  // Ink in the very first column shows that the glyph was cut at its origin and not moved right to
  // make it fit.
  EXPECT_EQ(box.x0, 100);
  EXPECT_GT(box.y1, 300 + 19);
}

TEST_F(TextTest, CutsTextAtTheCanvasEdges) {
  const TextLook text_look = look(30);
  const std::string text = "HgjW HgjW";
  Canvas reference = background_canvas();
  constexpr std::int32_t rx = 100;
  constexpr std::int32_t ry = 300;
  ASSERT_TRUE(render_text(reference, text, text_look, rx, ry).has_value());
  const Box ink = ink_box(reference);
  ASSERT_GT(ink.x1, rx + 100);  // the text is wider than the cuts below

  struct Case {
    const char* what;
    std::int32_t x, y;
  };
  // Squares at size 30 begin 5 rows above y, so being wholly below takes 905 and not 900. The last
  // case puts the text close to both ends of the int32 range.
  const Case cases[] = {
      {"right edge", 760, ry},   {"left edge", -40, ry},      {"bottom edge", rx, 885},
      {"top edge", rx, -10},     {"corner", 780, 890},        {"wholly right", 800, ry},
      {"wholly below", rx, 905}, {"wholly left", -400, ry},   {"wholly above", rx, -40},
      {"far away", 2147483000, -2147483000},
  };
  for (const Case& c : cases) {
    Canvas canvas = background_canvas();
    ASSERT_TRUE(render_text(canvas, text, text_look, c.x, c.y).has_value()) << c.what;
    // Every pixel is the reference's pixel at the same place relative to the
    // text, or background where that place is off the reference: nothing
    // wraps to another row or column.
    int mismatches = 0;
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
        // Moves a canvas pixel to its place in the reference. With the text at 760, column 770
        // lies 10 pixels into it, which is column 110 of the reference.
        const std::int64_t sx = std::int64_t{x} - c.x + rx;
        // Needs 64 bits: in the far away case row 348 already gives 348 + 2147483000 + 300 =
        // 2147483648, one past the int32 limit.
        const std::int64_t sy = std::int64_t{y} - c.y + ry;
        const bool inside = sx >= 0 && sx < kCanvasWidth && sy >= 0 && sy < kCanvasHeight;
        const auto expected = inside ? pixel(reference, std::int32_t(sx), std::int32_t(sy)) : kBackgroundRgb;
        // Counting gives one failure for a case instead of one for every wrong pixel.
        mismatches += !(pixel(canvas, x, y) == expected);
      }
    }
    EXPECT_EQ(mismatches, 0) << c.what;
  }
}

// The spans of every glyph of the text, each square clipped to the canvas:
// the plain walk that render_text, which stops where nothing more can reach
// the canvas, must draw alike.
std::vector<Span> spans_of_every_glyph(std::string_view text, const TextLook& look,
                                       std::int32_t x, std::int32_t y) {
  std::vector<Span> spans;
  // Needs a request that found its face, so call this only with a look whose font is known to
  // load.
  Face& face = *look.font.face.value();
  const TextMetrics m = text_metrics(look.font.size);
  // The corner of each square arrives in 64 bits, so a text that starts near the int32 limit can
  // be followed and clipped without wrapping.
  place_glyphs(text, face, m, x, y, [&](std::uint32_t glyph, std::int64_t left, std::int64_t top) {
    const GlyphSquare& square = face.square(glyph, m.em, m.square);
    for (std::int64_t row = 0; row < m.square; ++row) {
      if (top + row < 0 || top + row >= kCanvasHeight) continue;
      // The runs of all rows lie in one array. Those of a row go from its own start up to the
      // start of the next row, so row_start has one entry more than there are rows, and equal
      // starts mean an empty row.
      for (std::uint32_t i = square.row_start[row]; i < square.row_start[row + 1]; ++i) {
        const CoverageRun& run = square.runs[i];
        // Clips the run to the canvas. With left at -5, a run at column 3 of length 4 covers -2 up
        // to 2, so x0 becomes 0, x1 stays 2 and two pixels remain.
        const std::int64_t x0 = std::max<std::int64_t>(left + run.column, 0);
        const std::int64_t x1 = std::min<std::int64_t>(left + run.column + run.len, kCanvasWidth);
        // A run wholly off either side ends up with x0 at or past x1 and adds no span.
        if (x0 < x1) {
          spans.push_back(Span{std::int32_t(top + row), std::int32_t(x0), std::int32_t(x1 - x0),
                               glyph_coverage(run.k)});
        }
      }
    }
  });
  return spans;
}

TEST_F(TextTest, LongTextsDrawTheSpansOfEveryGlyph) {
  std::string verdict = "Loop (";
  // Gives a long list of varied numbers that is the same on every run: 0, 7919, 15838, and at i =
  // 13 the remainder 2944. The largest product, 3999 * 7919, still fits an int.
  for (int i = 0; i < 4000; ++i) verdict += std::to_string(i * 7919 % 100003) + ", ";
  verdict += "1) is not a cycle";
  // Pairs that kern (Liberation Sans kerns "11", "AV" and "LT" left), glyphs
  // of no ASCII character, and bytes that decode to U+FFFD.
  std::string kerned;
  for (int i = 0; i < 3000; ++i) kerned += i % 7 == 0 ? "AVAV\xC3\xA9\xE2\x82\xAC" : "11LT\xFF";
  struct Case {
    const char* what;
    // Refers to one of the long strings above, which must outlive the table.
    const std::string& text;
    double size;
    std::int32_t x;
  };
  const Case cases[] = {
      {"the verdict's place", verdict, 30, 20},
      {"starting just left of the right edge", verdict, 30, 790},
      {"coming in from far left", verdict, 30, -60000},
      {"kerned pairs", kerned, 30, 20},
      {"kerned pairs from the left", kerned, 30, -40000},
      // The largest squares: the pen passes 2^27 pixels, where a float's
      // step is 16 pixels, and the int32 limit of the columns.
      {"huge glyphs from far left", kerned, 2048, -2147483000},
      {"huge glyphs", verdict, 2048, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextLook text_look = look(c.size);
    // Varies the row a little between cases. The remainder takes the sign of x, so 20 gives 830 -
    // 6 = 824 while -60000 gives 830 + 3 = 833.
    const std::int32_t y = 830 - c.x % 7;
    Canvas drawn = background_canvas();
    ASSERT_TRUE(render_text(drawn, c.text, text_look, c.x, y).has_value());
    Canvas expected = background_canvas();
    // Goes through the same blending as the drawing, so a difference points to the spans and not
    // to the colour arithmetic.
    blend_spans(expected, spans_of_every_glyph(c.text, text_look, c.x, y), text_look.colour);
    EXPECT_TRUE(same_pixels(drawn, expected));
  }
}

TEST_F(TextTest, EmptyTextDrawsNothing) {
  Canvas canvas = background_canvas();
  const Canvas before = canvas;
  EXPECT_TRUE(render_text(canvas, "", look(30), 10, 10).has_value());
  EXPECT_TRUE(same_pixels(canvas, before));
  // No glyphs give width 0, but the height is still the truncated em, 24 at this size.
  EXPECT_EQ(measure_text("", look(30)).value(), (TextSize{0, 24}));
}

TEST(TextFailures, AFailedRequestFailsMeasuringAndDrawingBeforeAnyInk) {
  // With no font files in the configuration, there is no face for the request to find.
  auto config = make_config(kArialIsLiberation, {});
  FontSystem system = fontconfig_system(config);
  for (FaceStyle style : {FaceStyle::kNormal, FaceStyle::kBold}) {
    const TextLook text_look(FontRequest(system, "sans-serif", 30, style), kInk);
    // The empty text must fail as well: a missing face is an error even when there is nothing to
    // draw.
    for (const char* text : {"", "Loop (1, 2, 1) is a cycle"}) {
      const auto measured = measure_text(text, text_look);
      ASSERT_FALSE(measured.has_value());
      EXPECT_EQ(measured.error().kind, FontFailureKind::kNoSuchFace);
      Canvas canvas = background_canvas();
      const auto drawn = render_text(canvas, text, text_look, 20, 830);
      ASSERT_FALSE(drawn.has_value());
      // The error is a variant, and get_if gives null for any other kind. The assertion then
      // prints what did go wrong instead of following a null pointer.
      const auto* failure = std::get_if<FontFailure>(&drawn.error());
      ASSERT_NE(failure, nullptr) << describe(drawn.error());
      EXPECT_EQ(failure->kind, FontFailureKind::kNoSuchFace);
      EXPECT_EQ(failure->family, "sans-serif");
      EXPECT_EQ(failure->style, style_name(style));
      EXPECT_EQ(ink_box(canvas).pixels, 0);
    }
  }
}

TEST(TextFailures, AGlyphThatCannotBeRasterisedFailsTheTextAfterTheRestIsDrawn) {
  TempDir dir;
  const auto good = copy_font(dir, kRegular, "good");
  const auto damaged = copy_font(dir, kRegular, "damaged");
  const FreeTypeView ft(good);
  // Both files are copies of one font, so glyph numbers read from the good copy also name the
  // glyphs to break in the damaged one.
  const FT_UInt zero = ft.glyph('0');
  const FT_UInt two = ft.glyph('2');
  // The glyphs are broken before a font system is built on the file, so it never meets the
  // unbroken outlines.
  break_glyph(damaged, zero);
  break_glyph(damaged, two);
  auto good_config = make_config(kArialIsLiberation, {good});
  auto damaged_config = make_config(kArialIsLiberation, {damaged});
  FontSystem good_system = fontconfig_system(good_config);
  FontSystem damaged_system = fontconfig_system(damaged_config);
  const TextLook good_look(FontRequest(good_system, "sans-serif", 30, FaceStyle::kNormal), kInk);
  const TextLook damaged_look(FontRequest(damaged_system, "sans-serif", 30, FaceStyle::kNormal), kInk);
  // The space at the end stops a number from matching the start of a longer one, as "glyph 2"
  // would match inside "glyph 21".
  const std::string glyph_zero = "glyph " + std::to_string(zero) + " ";
  const std::string glyph_two = "glyph " + std::to_string(two) + " ";
  // 3000 digits run far past the right edge. The table below keeps pointers into the strings built
  // from these, so they must stay alive and unchanged while it is in use.
  const std::string kFarOnes(3000, '1');
  const std::string kFarZeroThenTwo = kFarOnes + "0" + kFarOnes + "2" + kFarOnes;
  const std::string kFarTwoThenZero = kFarOnes + "2" + kFarOnes + "0" + kFarOnes;

  struct Case {
    const char* text;
    std::int32_t x;
    const std::string& reason_names;  // the last failing glyph
    // Drawn from the same x as the text itself, so it suits only cases where the visible glyphs
    // come before the first broken one. A text such as "01" would need its 1 further right.
    const char* drawn_instead;        // what the good face draws to the same pixels
  };
  // "02" and "20" break on the same two glyphs in opposite order, which shows that the later
  // failure replaces the earlier one.
  const Case cases[] = {
      {"10", 100, glyph_zero, "1"},
      {"0", 100, glyph_zero, ""},
      {"02", 100, glyph_two, ""},
      {"20", 100, glyph_zero, ""},
      {"0", 5000, glyph_zero, ""},  // off the canvas, still rasterised
      // Far past the right edge, where the layout may stop: the last failing
      // glyph still names the failure.
      {kFarZeroThenTwo.c_str(), 20, glyph_two, kFarOnes.c_str()},
      {kFarTwoThenZero.c_str(), 20, glyph_zero, kFarOnes.c_str()},
  };
  for (const Case& c : cases) {
    Canvas canvas = background_canvas();
    const auto drawn = render_text(canvas, c.text, damaged_look, c.x, 300);
    ASSERT_FALSE(drawn.has_value()) << c.text;
    const auto* failure = std::get_if<FontFailure>(&drawn.error());
    ASSERT_NE(failure, nullptr) << describe(drawn.error());
    EXPECT_EQ(failure->kind, FontFailureKind::kGlyph) << c.text;
    EXPECT_NE(failure->reason.find(c.reason_names), std::string::npos) << failure->reason;
    EXPECT_NE(failure->reason.find("FreeType error 0x"), std::string::npos) << failure->reason;
    const std::string text = describe(drawn.error());
    EXPECT_NE(text.find("\"sans-serif\""), std::string::npos) << text;
    EXPECT_NE(text.find(failure->reason), std::string::npos) << text;

    Canvas expected = background_canvas();
    // The good face draws only what should have survived, so equal canvases prove both that the
    // whole glyphs were drawn and that the broken ones left no marks.
    ASSERT_TRUE(render_text(expected, c.drawn_instead, good_look, c.x, 300).has_value());
    EXPECT_TRUE(same_pixels(canvas, expected)) << c.text;
    // Advances are still read, so measuring succeeds.
    EXPECT_EQ(measure_text(c.text, damaged_look).value(), measure_text(c.text, good_look).value());
  }
}

TEST(TextFallback, AMissingCharacterTakesTheReplacementGlyph) {
  // DejaVu Sans has U+FFFD but no U+4E2D.
  TempDir dir;
  const auto dejavu = copy_font(dir, kDejaVu);
  // The configuration offers DejaVu Sans as its only font, so no other face can supply the missing
  // character.
  auto config = make_config(
      "<fontconfig><alias binding=\"same\"><family>Arial</family>"
      "<accept><family>DejaVu Sans</family></accept></alias></fontconfig>",
      {dejavu});
  FontSystem system = fontconfig_system(config);
  const TextLook text_look(FontRequest(system, "sans-serif", 40, FaceStyle::kNormal), kInk);
  Canvas replacement = background_canvas();
  ASSERT_TRUE(render_text(replacement, "x\xEF\xBF\xBDx", text_look, 100, 300).has_value());
  ASSERT_GT(ink_box(replacement).pixels, 0);
  // Two ways to the same glyph: the first text decodes to a character the face lacks, while in the
  // second the bad byte has already become U+FFFD in decoding. Where a face has no U+FFFD either,
  // as in TextTest, the character is passed over instead.
  for (const char* text : {"x\xE4\xB8\xADx", "x\xFFx"}) {
    Canvas canvas = background_canvas();
    ASSERT_TRUE(render_text(canvas, text, text_look, 100, 300).has_value());
    EXPECT_TRUE(same_pixels(canvas, replacement)) << text;
    EXPECT_EQ(measure_text(text, text_look).value(), measure_text("x\xEF\xBF\xBDx", text_look).value());
  }
}

TEST_F(TextTest, KeptGlyphSquaresEqualFreshRasterisation) {
  for (const double size : {30.0, 40.0}) {
    TextLook text_look = look(size, FaceStyle::kBold);
    Face& face = *text_look.font.face.value();
    const TextMetrics m = text_metrics(size);
    const std::size_t side = std::size_t(m.square);
    for (const char32_t c : std::u32string(U"0123456789Lop(,)")) {
      const std::uint32_t glyph = face.glyph_for(c);
      // One byte of coverage for each pixel of the square, row after row.
      std::vector<std::uint8_t> fresh(side * side);
      ASSERT_TRUE(face.rasterise(glyph, m.em, m.square, fresh).has_value());
      for (int pass = 0; pass < 2; ++pass) {  // made, then taken from the cache
        const GlyphSquare& square = face.square(glyph, m.em, m.square);
        ASSERT_FALSE(square.failed);
        // Starts at zero because the runs describe only covered pixels, and whatever they leave
        // out must equal the blanks in fresh. A new buffer for each pass keeps the first from
        // hiding a gap in the second.
        std::vector<std::uint8_t> kept(side * side);
        for (const CoverageRun& run : square.runs) {
          // A run of zero coverage would leave kept unchanged and slip past the comparison, so it
          // is refused here.
          ASSERT_GT(run.k, 0);
          for (std::int32_t i = 0; i < run.len; ++i) {
            // With a side of 30, a run in row 2 at column 5 starts at index 65.
            kept[std::size_t(run.row) * side + std::size_t(run.column + i)] = run.k;
          }
        }
        EXPECT_EQ(kept, fresh) << "size " << size << " character " << std::uint32_t(c);
      }
    }
  }
}

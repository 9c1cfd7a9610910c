/*
 * Tests FontSystem and Face without real fonts, by putting a fake back end beneath them.
 * FakeBackend and the FakeFace objects it loads share one FakeSystem with the test: the test sets
 * the answers there, and the fakes count the questions that reach them. Comparing these counts
 * with the number of calls made shows what is remembered and what is asked again. Glyphs, advances
 * and cells are computed from plain formulas, so the tests can work out the right answer on their
 * own.
 */
#include "picture/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "picture/draw_failure.h"

namespace {

// What a fake back end was asked, and what it answers; shared with the test,
// since the system owns the back end.
struct FakeSystem {
  // Read afresh on each listing, so a test can change the installed faces between two calls.
  std::vector<FaceCandidate> faces;
  std::string load_failure;          // empty: loading succeeds
  std::uint32_t replacement = 0;     // the glyph for U+FFFD
  // The default lies above 0x1FF, the highest glyph that own_glyph gives out, so nothing breaks
  // unless a test asks for it.
  std::uint32_t broken_glyph = 999;  // rasterising it fails
  std::vector<std::uint8_t> kern;

  std::vector<std::string> families_listed;
  std::vector<std::string> files_loaded;
  std::map<char32_t, int> glyph_asks;
  std::map<std::uint32_t, int> advance_asks;
  // The size is part of the key as an exact float, so two sizes one step apart are counted
  // separately.
  std::map<std::tuple<std::uint32_t, float, int>, int> rasterise_asks;
  int dirty_squares = 0;  // squares handed over with a nonzero cell
};

// Glyph g is character g for 'A' to 'z' and for U+0100 to U+01FF; other
// characters have none. Advances and cells follow from the glyph number.
std::uint32_t own_glyph(char32_t c) {
  // The upper range ends before 0x200, and 0 stands for a character without a glyph.
  return (c >= 'A' && c <= 'z') || (c >= 0x100 && c < 0x200) ? std::uint32_t(c) : 0;
}
// Each glyph gets a different advance and none gets zero, so a mixed-up or forgotten glyph shows.
std::int32_t own_advance(std::uint32_t glyph) { return std::int32_t(3 * glyph + 1); }
std::uint8_t own_cell(std::uint32_t glyph, std::size_t i, int n) {
  // Runs of equal cells, runs that reach a row's end, and empty cells.
  const std::size_t column = i % std::size_t(n);
  if (column < glyph % 3) return 0;
  // Cells change value in groups of four, stepping through 0, 85, 170 and 255. The groups are
  // counted across the whole square, not per row: for glyph 66 at n = 30, cells 28 to 31 are all
  // 85 and span the end of the first row, so a run has to be cut there.
  return std::uint8_t((i / 4 + glyph) % 4 * 85);
}

// The counting works in const methods too, because the state sits behind a pointer and is not part
// of the face.
class FakeFace : public BackendFace {
 public:
  explicit FakeFace(std::shared_ptr<FakeSystem> system) : system_(std::move(system)) {}
  int units_per_em() const override { return 1000; }
  std::uint32_t glyph_for(char32_t c) const override {
    ++system_->glyph_asks[c];
    // U+FFFD lies outside own_glyph's ranges and is answered from the test's setting, where 0
    // means that the font has no replacement glyph.
    return c == 0xFFFD ? system_->replacement : own_glyph(c);
  }
  std::int32_t advance(std::uint32_t glyph) const override {
    ++system_->advance_asks[glyph];
    return own_advance(glyph);
  }
  std::vector<std::uint8_t> kern_table() const override { return system_->kern; }
  Result<void, std::string> rasterise(std::uint32_t glyph, float em, int n,
                                      std::span<std::uint8_t> cells) override {
    ++system_->rasterise_asks[{glyph, em, n}];
    // Looked at before anything is written: the caller must hand over zeroed cells, whatever its
    // own buffer held before.
    if (std::any_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c != 0; })) {
      ++system_->dirty_squares;
    }
    if (glyph == system_->broken_glyph) {
      // Ink is left behind on purpose, so that a test can see whether the face clears it after a
      // failure.
      std::fill(cells.begin(), cells.end(), std::uint8_t{0xAB});  // a half-drawn glyph
      return Unexpected{std::string("the outline is broken")};
    }
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = own_cell(glyph, i, n);
    return {};
  }

 private:
  std::shared_ptr<FakeSystem> system_;
};

class FakeBackend : public FontBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeSystem> system) : system_(std::move(system)) {}
  // The answer is the same for every family. The name is only recorded, so tests check which
  // family was asked for and not what it contains.
  std::vector<FaceCandidate> list_faces(const std::string& family) override {
    system_->families_listed.push_back(family);
    return system_->faces;
  }
  Result<std::unique_ptr<BackendFace>, std::string> load_face(const FaceCandidate& face) override {
    // Recorded before the failure is returned, so a failed attempt counts as a load as well.
    system_->files_loaded.push_back(face.file);
    if (!system_->load_failure.empty()) return Unexpected{system_->load_failure};
    return std::unique_ptr<BackendFace>(std::make_unique<FakeFace>(system_));
  }

 private:
  std::shared_ptr<FakeSystem> system_;
};

// The two faces differ only in weight and path, so the wanted style alone decides between them.
const FaceCandidate kRegular{100, Slant::kUpright, 400, 0x20000, "/fonts/regular.ttf", 0};
const FaceCandidate kBold{100, Slant::kUpright, 700, 0x20000, "/fonts/bold.ttf", 0};

// Members are initialised in the order they are declared, and the system's initialiser uses the
// state, so the state has to come first.
struct Fake {
  std::shared_ptr<FakeSystem> state = std::make_shared<FakeSystem>();
  FontSystem system{std::make_unique<FakeBackend>(state)};
};

// Needs a Fake that has not resolved this family and style yet, since an earlier answer would be
// remembered. Callers may keep a plain reference to the face: the system holds on to it after the
// returned pointer is gone.
std::shared_ptr<Face> regular_face(Fake& fake) {
  fake.state->faces = {kRegular, kBold};
  auto face = fake.system.resolve("sans-serif", FaceStyle::kNormal);
  EXPECT_TRUE(face.has_value());
  return face.value();
}

// A version 0 'kern' table with one horizontal format 0 subtable.
std::vector<std::uint8_t> kern_table(std::vector<std::tuple<int, int, int>> pairs) {
  // Format 0 lists its pairs in ascending order of left and then right glyph, which a binary
  // search relies on.
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::uint8_t> b;
  // Values are stored big-endian, and negative ones as two's complement: -40 becomes the bytes FF
  // D8.
  const auto u16 = [&](int v) {
    b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    b.push_back(std::uint8_t(v & 0xFF));
  };
  u16(0);
  u16(1);
  u16(0);
  // The subtable's length counts its own 6-byte header, 8 bytes of format 0 fields and 6 bytes for
  // each pair, so five pairs give 44.
  u16(14 + 6 * int(pairs.size()));
  u16(0x0001);
  u16(int(pairs.size()));
  // The three search helper fields stay zero, so lookups have to work from the pair count alone.
  u16(0);
  u16(0);
  u16(0);
  for (const auto& [left, right, value] : pairs) {
    u16(left);
    u16(right);
    u16(value);
  }
  return b;
}

}  // namespace

TEST(FontSystem, ListsTheInstalledFamilyAndLoadsTheCssChoice) {
  struct Case {
    std::string family;
    FaceStyle style;
    std::vector<FaceCandidate> faces;
    const char* family_listed;
    const char* file_loaded;
  };
  // Both spellings of the generic name are listed as Arial, while a concrete family is passed on
  // as written. The third row has no bold face, and the regular one is loaded in its place.
  const Case cases[] = {
      {"sans-serif", FaceStyle::kNormal, {kBold, kRegular}, "Arial", "/fonts/regular.ttf"},
      {"Sans-Serif", FaceStyle::kBold, {kRegular, kBold}, "Arial", "/fonts/bold.ttf"},
      {"sans-serif", FaceStyle::kBold, {kRegular}, "Arial", "/fonts/regular.ttf"},
      {"Liberation Sans", FaceStyle::kNormal, {kRegular}, "Liberation Sans", "/fonts/regular.ttf"},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.state->faces = c.faces;
    const FontRequest request(fake.system, c.family, 30, c.style);
    ASSERT_TRUE(request.face.has_value()) << c.family;
    // Comparing with a list of one element also shows that the back end was asked exactly once.
    EXPECT_EQ(fake.state->families_listed, std::vector<std::string>{c.family_listed}) << c.family;
    EXPECT_EQ(fake.state->files_loaded, std::vector<std::string>{c.file_loaded}) << c.family;
    EXPECT_EQ(request.face.value()->file(), c.file_loaded);
  }
}

TEST(FontSystem, AsksTheBackEndOncePerFamilyAndStyle) {
  Fake fake;
  fake.state->faces = {kRegular};
  const auto first = fake.system.resolve("sans-serif", FaceStyle::kNormal);
  ASSERT_TRUE(first.has_value());

  // With the faces gone from the system, only a question that was not asked
  // before reaches it.
  fake.state->faces.clear();
  const auto again = fake.system.resolve("sans-serif", FaceStyle::kNormal);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again.value().get(), first.value().get());
  EXPECT_FALSE(fake.system.resolve("sans-serif", FaceStyle::kBold).has_value());
  // One listing for normal and one for bold; the repeated question added none.
  EXPECT_EQ(fake.state->families_listed.size(), 2u);

  // A failure is remembered too, even once the face is back.
  fake.state->faces = {kRegular};
  EXPECT_FALSE(fake.system.resolve("sans-serif", FaceStyle::kBold).has_value());
  EXPECT_EQ(fake.state->families_listed.size(), 2u);
  // The bold request found no candidate, so it never got as far as loading.
  EXPECT_EQ(fake.state->files_loaded.size(), 1u);

  // Requests share the remembered face.
  const FontRequest a(fake.system, "sans-serif", 30, FaceStyle::kNormal);
  // The other size still yields the same face, since faces are remembered by family and style and
  // not by size.
  const FontRequest b(fake.system, "sans-serif", 40, FaceStyle::kNormal);
  ASSERT_TRUE(a.face.has_value() && b.face.has_value());
  EXPECT_EQ(a.face.value().get(), first.value().get());
  EXPECT_EQ(b.face.value().get(), first.value().get());
}

TEST(FontSystem, MissingFaceNamesTheFamilyAndStyleAskedFor) {
  // One fake serves both cases, because their styles differ and the second is not answered from
  // the first one's remembered failure.
  Fake fake;
  struct Case {
    std::string family;
    FaceStyle style;
    const char* family_named;
    const char* style_named;
  };
  const Case cases[] = {
      {"sans-serif", FaceStyle::kNormal, "sans-serif", "normal"},
      {"Sans-Serif", FaceStyle::kBold, "sans-serif", "bold"},
  };
  for (const Case& c : cases) {
    const FontRequest request(fake.system, c.family, 30, c.style);
    ASSERT_FALSE(request.face.has_value());
    const FontFailure& failure = request.face.error();
    EXPECT_EQ(failure.kind, FontFailureKind::kNoSuchFace);
    // The failure names the family the caller asked for, in lower case, and not the Arial it was
    // listed as.
    EXPECT_EQ(failure.family, c.family_named);
    EXPECT_EQ(failure.style, c.style_named);
    const std::string text = describe(font_draw_failure(failure));
    EXPECT_NE(text.find(std::string("\"") + c.family_named + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"") + c.style_named + "\""), std::string::npos) << text;
  }
  EXPECT_TRUE(fake.state->files_loaded.empty());
}

TEST(FontSystem, BackEndFailuresKeepTheSystemsReasonAndNameTheFile) {
  Fake loading;
  loading.state->faces = {kRegular};
  loading.state->load_failure = "the file is not a font";
  const FontRequest request(loading.system, "sans-serif", 30, FaceStyle::kNormal);
  ASSERT_FALSE(request.face.has_value());
  EXPECT_EQ(request.face.error().kind, FontFailureKind::kFaceLoad);
  EXPECT_EQ(request.face.error().style, "normal");
  // The face's path is put in quotes before the back end's own words, which do not mention a file.
  EXPECT_EQ(request.face.error().reason,
            "\"/fonts/regular.ttf\": the file is not a font");

  // A glyph that fails leaves no ink, even when the system drew some of it.
  Fake rasterising;
  Face& face = *regular_face(rasterising);
  rasterising.state->broken_glyph = 'B';
  // The buffer starts out nonzero and the fake scribbles into it, so cells that are zero
  // afterwards were cleared by the face.
  std::vector<std::uint8_t> cells(30 * 30, 0x55);
  const auto rasterised = face.rasterise('B', 24.0f, 30, cells);
  ASSERT_FALSE(rasterised.has_value());
  EXPECT_EQ(rasterised.error(), "glyph 66 of \"/fonts/regular.ttf\": the outline is broken");
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c == 0; }));
  // A square has no error result to return. It carries a flag and the same text, and with no runs
  // there is nothing to draw.
  const GlyphSquare& square = face.square('B', 24.0f, 30);
  EXPECT_TRUE(square.failed);
  EXPECT_EQ(square.failure, rasterised.error());
  EXPECT_TRUE(square.runs.empty());
}

TEST(Face, GlyphsFallBackToTheReplacementGlyphOnce) {
  struct Case {
    std::uint32_t replacement;
    char32_t character;
    std::uint32_t expected;
  };
  // Without a replacement glyph a missing character ends as 0. With one, only characters that lack
  // a glyph of their own change: U+0150 keeps 0x150, while the line break, U+007F and U+4E2D
  // become 0x1FF.
  const Case cases[] = {
      {0, U'A', 'A'},        {0, U'\n', 0},         {0, U'\u4E2D', 0},
      {0x1FF, U'A', 'A'},    {0x1FF, U'\n', 0x1FF}, {0x1FF, U'\u4E2D', 0x1FF},
      {0x1FF, U'\u0150', 0x150}, {0x1FF, U'\x7F', 0x1FF},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.state->replacement = c.replacement;
    const Face& face = *regular_face(fake);
    for (int ask = 0; ask < 3; ++ask) {
      EXPECT_EQ(face.glyph_for(c.character), c.expected) << std::uint32_t(c.character);
    }
    // Characters below 128 are asked of the back end once.
    const int asks = fake.state->glyph_asks[c.character];
    // The count is for the character itself; questions about U+FFFD are kept under their own key.
    // Characters from 128 up are not remembered, so three calls ask three times.
    EXPECT_EQ(asks, c.character < 128 ? 1 : 3) << std::uint32_t(c.character);
  }
}

TEST(Face, RememberedAdvancesAndKerningEqualTheBackEndsAnswers) {
  Fake fake;
  // The pairs lie on both sides of glyph 256, with glyph 300 once on the left and once on the
  // right, so remembered and looked-up kerning are both covered.
  fake.state->kern = kern_table({{3, 5, -40}, {5, 3, 25}, {255, 0, -7}, {300, 5, 12}, {5, 300, -9}});
  const Face& face = *regular_face(fake);
  // Parsed separately from the same bytes, so pairs the table does not list can be compared as
  // well.
  const KernTable reference = KernTable::parse(fake.state->kern);
  const std::uint32_t glyphs[] = {0, 3, 5, 255, 256, 300};
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t glyph = 0; glyph < 400; ++glyph) {
      ASSERT_EQ(face.advance(glyph), own_advance(glyph)) << glyph;
    }
    for (std::uint32_t left : glyphs) {
      for (std::uint32_t right : glyphs) {
        EXPECT_EQ(face.kerning(left, right), reference.kerning(left, right)) << left << " " << right;
      }
    }
  }
  // Fixed values from the table above, which catch a mistake that both sides of the comparison
  // would share.
  EXPECT_EQ(face.kerning(3, 5), -40);
  EXPECT_EQ(face.kerning(5, 300), -9);
  // Two rounds ask once for glyphs 0 and 255 but twice for 256, so remembered advances end at 255.
  EXPECT_EQ(fake.state->advance_asks[0], 1);
  EXPECT_EQ(fake.state->advance_asks[255], 1);
  EXPECT_EQ(fake.state->advance_asks[256], 2);
  EXPECT_EQ(face.units_per_em(), 1000);
}

TEST(Face, KeepsEachSquareAsRasterisingMakesIt) {
  Fake fake;
  Face& face = *regular_face(fake);
  struct Key {
    std::uint32_t glyph;
    float em;
    int n;
  };
  const float em = 24.193548f;
  const float next_em = std::nextafter(em, 100.0f);  // another size, if barely
  // Compared with the first key, the second changes only the glyph, the fourth only the size and
  // the fifth only n, so mixing up any one of these returns a wrong square. The last is a single
  // cell that own_cell leaves empty, since 68 % 3 is 2, so it has no runs at all.
  const Key keys[] = {{'A', em, 30},      {'B', em, 30}, {'C', 32.258064f, 40},
                      {'A', next_em, 30}, {'A', em, 31}, {'D', 2.0f, 1}};
  // The first round makes the squares and the second gets them from memory; both must match a
  // fresh rasterisation.
  for (int round = 0; round < 2; ++round) {
    for (const Key& key : keys) {
      const GlyphSquare& square = face.square(key.glyph, key.em, key.n);
      ASSERT_FALSE(square.failed);
      const std::size_t side = std::size_t(key.n);
      std::vector<std::uint8_t> fresh(side * side, 0x55);
      ASSERT_TRUE(face.rasterise(key.glyph, key.em, key.n, fresh).has_value());
      std::vector<std::uint8_t> kept(side * side);
      // One entry more than there are rows, so the runs of the last row have an end too. A row
      // without ink has two equal neighbouring entries.
      ASSERT_EQ(square.row_start.size(), side + 1);
      for (std::size_t row = 0; row < side; ++row) {
        for (std::uint32_t i = square.row_start[row]; i < square.row_start[row + 1]; ++i) {
          const CoverageRun& run = square.runs[i];
          ASSERT_EQ(std::size_t(run.row), row);
          // Empty cells are not stored as runs. They stay zero in the rebuilt square and are
          // checked by the comparison below.
          ASSERT_GT(run.k, 0);
          for (std::int32_t c = 0; c < run.len; ++c) {
            kept[row * side + std::size_t(run.column + c)] = run.k;
          }
        }
      }
      EXPECT_EQ(kept, fresh) << key.glyph << " " << key.em << " " << key.n;
    }
  }
  // Made once each (the other asks are the fresh rasterisations above).
  for (const Key& key : keys) {
    // Each round rasterises afresh once, which makes two, and the square itself accounts for the
    // third. A fourth would mean that it was made again in the second round.
    EXPECT_EQ((fake.state->rasterise_asks[{key.glyph, key.em, key.n}]), 1 + 2)
        << key.glyph << " " << key.em << " " << key.n;
  }
  // Covers the fresh calls as well, whose buffers were filled with 0x55 before being passed in.
  EXPECT_EQ(fake.state->dirty_squares, 0);
}

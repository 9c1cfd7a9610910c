/*
 * Checks the reading of a font's kern table, from bytes to the kerning of a glyph pair. Small
 * builders chain big-endian writes into the data of formats 0, 2 and 3, and version0 or version1
 * wraps that data in subtable and table headers. The tests then look pairs up through kern_value,
 * or through KernTable::parse and kerning, on intact, cut and damaged tables. The last test takes
 * the table from an installed font and compares the results with FreeType's.
 */
#include "picture/kern_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "font_fixture.h"

namespace {

// Big-endian byte tables, built by hand.
struct Bytes {
  std::vector<std::uint8_t> v;
  Bytes& u8(unsigned x) {
    v.push_back(std::uint8_t(x));
    return *this;
  }
  Bytes& u16(int x) {
    // Negative values go out in two's complement: -5 becomes 0xFFFB, written as FF then FB.
    const auto u = std::uint16_t(x);
    v.push_back(std::uint8_t(u >> 8));
    v.push_back(std::uint8_t(u & 0xFF));
    return *this;
  }
  Bytes& u32(std::uint32_t x) { return u16(int(x >> 16)).u16(int(x & 0xFFFF)); }
  Bytes& add(const Bytes& other) {
    v.insert(v.end(), other.v.begin(), other.v.end());
    return *this;
  }
  std::size_t size() const { return v.size(); }
};

struct Pair {
  int left, right, value;
};

// The data of the formats, after a subtable header of `header` bytes (6 in a
// version 0 table, 8 in a version 1 table).
Bytes format0(std::vector<Pair> pairs) {
  Bytes b;
  b.u16(int(pairs.size())).u16(0).u16(0).u16(0);  // search hints are not used
  for (const Pair& p : pairs) b.u16(p.left).u16(p.right).u16(p.value);
  return b;
}

// Left glyphs 10, 11, 12 in rows 0, 1, 1; right glyphs 20, 21 in columns 0,
// 1; values {-10, -20} and {-30, 0}.
Bytes format2(std::size_t header) {
  // Offsets count from the subtable's start, so they include its header: with 8 bytes of header,
  // left = 16, right = 26 and array = 34. A left class is the offset of its row and a right class
  // the byte offset within the row. Their sum finds the value: glyphs 12 and 20 give 38 + 0, the
  // third value, -30.
  const std::size_t left = header + 8;
  const std::size_t right = left + 4 + 3 * 2;
  const std::size_t array = right + 4 + 2 * 2;
  const int row_width = 4;
  Bytes b;
  b.u16(row_width).u16(int(left)).u16(int(right)).u16(int(array));
  b.u16(10).u16(3).u16(int(array)).u16(int(array) + row_width).u16(int(array) + row_width);
  b.u16(20).u16(2).u16(0).u16(2);
  b.u16(-10).u16(-20).u16(-30).u16(0);
  return b;
}

// Glyphs 0 to 4; left classes {0, 1, 0, 1, 0}, right classes {0, 0, 1, 1, 0};
// values {0, -50, 40}; index [left class][right class] = {{0, 1}, {2, 1}}.
Bytes format3() {
  Bytes b;
  // The counts are 5 glyphs, 3 values, 2 left and 2 right classes, then a flags byte. For the pair
  // (1, 2) both classes are 1, so index entry 1 * 2 + 1 = 3 holds 1, and value 1 is -50.
  b.u16(5).u8(3).u8(2).u8(2).u8(0);
  b.u16(0).u16(-50).u16(40);
  for (unsigned c : {0, 1, 0, 1, 0}) b.u8(c);
  for (unsigned c : {0, 0, 1, 1, 0}) b.u8(c);
  for (unsigned i : {0, 1, 2, 1}) b.u8(i);
  return b;
}

struct Sub {
  int format;
  int flags;  // coverage bits besides the format
  Bytes data;
};

constexpr int kHorizontal = 0x1;  // version 0 coverage

// The coverage word has the format in its high byte and the flags in its low byte. The length
// field has 16 bits, so it wraps for long subtables.
Bytes version0(const std::vector<Sub>& subs) {
  Bytes b;
  b.u16(0).u16(int(subs.size()));
  for (const Sub& s : subs) {
    b.u16(0).u16(int(6 + s.data.size())).u16((s.format << 8) | s.flags).add(s.data);
  }
  return b;
}

// Here the format is in the low byte of the coverage word and the flags are in the high one, the
// reverse of version 0. No flag means horizontal, so plain subtables pass 0.
Bytes version1(const std::vector<Sub>& subs) {
  Bytes b;
  b.u32(0x00010000).u32(std::uint32_t(subs.size()));
  for (const Sub& s : subs) {
    b.u32(std::uint32_t(8 + s.data.size())).u16(s.format | s.flags).u16(0).add(s.data);
  }
  return b;
}

std::int32_t kern(const Bytes& table, int left, int right) {
  return kern_value(table.v, std::uint32_t(left), std::uint32_t(right));
}

// Sorted by left glyph, then right, as format 0 lays down. Glyph 300 and value -300 need both
// bytes of their fields.
const std::vector<Pair> kPairs = {{1, 2, -5}, {1, 7, 12}, {3, 4, -9}, {300, 2, -300}};

}  // namespace

TEST(KernTable, ReadsEveryFormatUnderBothHeaders) {
  const Bytes v0_f0 = version0({{0, kHorizontal, format0(kPairs)}});
  const Bytes v1_f0 = version1({{0, 0, format0(kPairs)}});
  const Bytes v0_f2 = version0({{2, kHorizontal, format2(6)}});
  const Bytes v1_f2 = version1({{2, 0, format2(8)}});
  const Bytes v1_f3 = version1({{3, 0, format3()}});
  struct Case {
    const char* what;
    const Bytes& table;
    int left, right, expected;
  };
  // The last case guards against narrowing: 0x10001 cut to 16 bits is glyph 1, and the pair (1, 2)
  // would then give -5 instead of 0.
  const Case cases[] = {
      {"v0 f0 first pair", v0_f0, 1, 2, -5},
      {"v0 f0 positive", v0_f0, 1, 7, 12},
      {"v0 f0 middle", v0_f0, 3, 4, -9},
      {"v0 f0 last pair", v0_f0, 300, 2, -300},
      {"v0 f0 reversed pair", v0_f0, 2, 1, 0},
      {"v0 f0 absent", v0_f0, 1, 3, 0},
      {"v1 f0", v1_f0, 3, 4, -9},
      {"v1 f0 absent", v1_f0, 4, 3, 0},
      {"v0 f2", v0_f2, 11, 21, 0},
      {"v0 f2 row 0", v0_f2, 10, 21, -20},
      {"v1 f2 row 0 col 0", v1_f2, 10, 20, -10},
      {"v1 f2 row 1 col 0", v1_f2, 12, 20, -30},
      {"v1 f2 left below range", v1_f2, 9, 20, 0},
      {"v1 f2 left past range", v1_f2, 13, 20, 0},
      {"v1 f2 right past range", v1_f2, 10, 22, 0},
      {"v1 f3 (0, 0)", v1_f3, 0, 0, 0},
      {"v1 f3 (1, 2)", v1_f3, 1, 2, -50},
      {"v1 f3 (1, 0)", v1_f3, 1, 0, 40},
      {"v1 f3 (4, 3)", v1_f3, 4, 3, -50},
      {"v1 f3 glyph past count", v1_f3, 5, 0, 0},
      {"glyph beyond 16 bits", v0_f0, 0x10001, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kern(c.table, c.left, c.right), c.expected) << c.what;
  }
}

TEST(KernTable, TakesTheFirstHorizontalSubtableThatHoldsThePair) {
  const Bytes later = format0({{1, 2, -7}, {3, 4, -9}});
  const Bytes format3_holds_1_2_as_0 = [] {
    Bytes b;  // glyphs 0 to 4, one class each side, one value 0
    b.u16(5).u8(1).u8(1).u8(1).u8(0).u16(0);
    for (int i = 0; i < 10; ++i) b.u8(0);
    return b.u8(0);
  }();
  struct Case {
    const char* what;
    Bytes table;
    int expected_1_2, expected_3_4;
  };
  // The value -99 marks a subtable that must be skipped, except in the override case, where it
  // must win. The pair (3, 4) shows that the search goes on to the later subtable when an earlier
  // one lacks the pair. A held zero ends the search instead.
  const Case cases[] = {
      {"first of two pair lists", version0({{0, kHorizontal, format0({{1, 2, -5}})}, {0, kHorizontal, later}}), -5, -9},
      {"a held zero is a value", version1({{3, 0, format3_holds_1_2_as_0}, {0, 0, later}}), 0, 0},
      {"v0 vertical skipped", version0({{0, 0, format0({{1, 2, -99}})}, {0, kHorizontal, later}}), -7, -9},
      {"v0 minimum skipped", version0({{0, kHorizontal | 0x2, format0({{1, 2, -99}})}, {0, kHorizontal, later}}), -7, -9},
      {"v0 cross-stream skipped", version0({{0, kHorizontal | 0x4, format0({{1, 2, -99}})}, {0, kHorizontal, later}}), -7, -9},
      {"v0 override is still horizontal", version0({{0, kHorizontal | 0x8, format0({{1, 2, -99}})}, {0, kHorizontal, later}}), -99, -9},
      {"v1 vertical skipped", version1({{0, 0x8000, format0({{1, 2, -99}})}, {0, 0, later}}), -7, -9},
      {"v1 cross-stream skipped", version1({{0, 0x4000, format0({{1, 2, -99}})}, {0, 0, later}}), -7, -9},
      {"v1 variation skipped", version1({{0, 0x2000, format0({{1, 2, -99}})}, {0, 0, later}}), -7, -9},
      {"unknown format passed over", version1({{1, 0, Bytes().u16(0).u16(0)}, {0, 0, later}}), -7, -9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kern(c.table, 1, 2), c.expected_1_2) << c.what;
    EXPECT_EQ(kern(c.table, 3, 4), c.expected_3_4) << c.what;
  }
}

TEST(KernTable, ReadsPairListsLongerThanTheVersion0LengthField) {
  // 11,000 pairs take 66,014 bytes: the u16 length field wraps to 478.
  std::vector<Pair> pairs;
  // The pairs come out sorted, with values from -1 to -500, so a zero can't be mistaken for a hit.
  // The second subtable starts 66,014 bytes after the first; a step of 478 would land among the
  // pairs.
  for (int i = 0; i < 11000; ++i) pairs.push_back({i / 100, i % 100, -(i % 500) - 1});
  const Bytes table =
      version0({{0, kHorizontal, format0(pairs)}, {0, kHorizontal, format0({{500, 1, 33}})}});
  EXPECT_EQ(kern(table, 0, 0), -1);
  EXPECT_EQ(kern(table, 109, 99), -(10999 % 500) - 1);
  EXPECT_EQ(kern(table, 55, 55), -(5555 % 500) - 1);
  EXPECT_EQ(kern(table, 500, 1), 33);  // the subtable after it is found
}

TEST(KernTable, TruncatedTablesGiveNoKerning) {
  const Bytes tables[] = {
      version0({{0, kHorizontal, format0(kPairs)}}),
      version1({{0, 0, format0(kPairs)}, {2, 0, format2(8)}}),
      version1({{3, 0, format3()}}),
  };
  for (const Bytes& table : tables) {
    ASSERT_FALSE(KernTable::parse(table.v).empty());
    // Every proper prefix is tried, the empty one included. A cut inside the second subtable of
    // the second table must empty the whole result, although the first subtable is still complete.
    for (std::size_t length = 0; length < table.size(); ++length) {
      const KernTable cut = KernTable::parse(std::span(table.v).first(length));
      EXPECT_TRUE(cut.empty()) << "length " << length << " of " << table.size();
      for (auto [l, r] : {std::pair{1, 2}, {3, 4}, {10, 20}, {12, 20}, {1, 0}}) {
        EXPECT_EQ(cut.kerning(std::uint32_t(l), std::uint32_t(r)), 0);
      }
    }
  }
}

TEST(KernTable, OffsetsAndClassesPastTheEndGiveNoKerning) {
  struct Case {
    const char* what;
    Bytes table;
    std::size_t at;  // byte to overwrite
    std::uint8_t value;
    int left, right;  // a pair the intact table kerns
  };
  // Positions within a version 1 table: header 8, subtable header 8.
  constexpr std::size_t d = 16;  // the format's data
  // Each case overwrites one byte. Byte d + 1 is the low half of the pair count, so 200 pairs are
  // claimed where 4 are stored. Byte 10 raises the subtable length from 40 to 296. In the first
  // two f3 cases the bad byte isn't one that the pair (1, 2) uses, so they show that one bad entry
  // rejects the whole table.
  const Case cases[] = {
      {"unknown version", version0({{0, kHorizontal, format0(kPairs)}}), 1, 2, 1, 2},
      {"bad version 1 magic", version1({{0, 0, format0(kPairs)}}), 3, 1, 1, 2},
      {"more pairs than bytes", version1({{0, 0, format0(kPairs)}}), d + 1, 200, 1, 2},
      {"subtable longer than table", version1({{0, 0, format0(kPairs)}}), 10, 1, 1, 2},
      {"table count past the end", version1({{0, 0, format0(kPairs)}}), 7, 2, 1, 2},
      {"f2 left class table offset past end", version1({{2, 0, format2(8)}}), d + 2, 0x40, 10, 20},
      {"f2 class value past end", version1({{2, 0, format2(8)}}), d + 8 + 4 + 1, 0xF0, 10, 20},
      {"f2 class count past end", version1({{2, 0, format2(8)}}), d + 8 + 2, 0x40, 10, 20},
      {"f3 value index past value count", version1({{3, 0, format3()}}), d + 6 + 6 + 10, 3, 1, 2},
      {"f3 left class past class count", version1({{3, 0, format3()}}), d + 6 + 6, 2, 1, 2},
      {"f3 glyph count past end", version1({{3, 0, format3()}}), d, 1, 1, 2},
  };
  for (const Case& c : cases) {
    // The intact table must kern the pair first, or a zero after the damage would prove nothing.
    ASSERT_NE(kern(c.table, c.left, c.right), 0) << c.what;
    Bytes damaged = c.table;
    damaged.v.at(c.at) = c.value;
    EXPECT_TRUE(KernTable::parse(damaged.v).empty()) << c.what;
    EXPECT_EQ(kern(damaged, c.left, c.right), 0) << c.what;
  }
}

// Liberation Sans has one pair-list subtable, which FreeType's own kerning
// reads too: the two must agree on every pair of printable ASCII.
TEST(KernTable, AgreesWithFreeTypeOnAPairListFont) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  const auto file = font_fixture::installed_font(font_fixture::kRegular);
  ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
  FT_ULong length = 0;
  // With a null buffer and length 0, FreeType reports the table's size; the second call copies the
  // bytes.
  ASSERT_EQ(FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length), 0);
  std::vector<std::uint8_t> bytes(length);
  ASSERT_EQ(FT_Load_Sfnt_Table(face, TTAG_kern, 0, bytes.data(), &length), 0);
  const KernTable table = KernTable::parse(bytes);

  int kerned = 0;
  for (char32_t a = 0x20; a < 0x7F; ++a) {
    for (char32_t b = 0x20; b < 0x7F; ++b) {
      const FT_UInt left = FT_Get_Char_Index(face, a);
      const FT_UInt right = FT_Get_Char_Index(face, b);
      FT_Vector expected{};
      // Unscaled kerning is in font units, as the table's own values are, so no character size has
      // to be set on the face.
      ASSERT_EQ(FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &expected), 0);
      EXPECT_EQ(table.kerning(left, right), expected.x) << char(a) << char(b);
      kerned += expected.x != 0;
    }
  }
  // Two readers that found no kerning at all would agree too, so the count must show real kerned
  // pairs.
  EXPECT_GT(kerned, 50);  // 96 of these pairs are kerned in version 2.1
  const auto pair = [&](char a, char b) {
    return table.kerning(FT_Get_Char_Index(face, FT_ULong(a)), FT_Get_Char_Index(face, FT_ULong(b)));
  };
  EXPECT_EQ(pair('A', 'V'), -152);
  EXPECT_EQ(pair('T', 'o'), -227);
  EXPECT_EQ(pair('1', '1'), -152);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

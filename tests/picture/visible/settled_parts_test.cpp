#include "picture/visible/settled_parts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Three pixels standing for the canvas: the pieces change them through the
// log, as the painter does.
struct Pixels {
  std::array<std::uint8_t, 9> bytes{};
  std::uint8_t* at(int i) { return bytes.data() + 3 * i; }
};

PaintedPiece piece(int ink, PixelBox box) {
  static const int inks[4] = {};
  PaintedPiece p;
  p.ink = &inks[ink];
  p.left = box.x0;
  p.top = box.y0;
  p.red = 250;
  p.cells = 0xff;
  p.box = box;
  return p;
}

// Paints `pieces` as planned: piece i writes `value[i]` into pixel `pixel[i]`
// (value 0 leaves it alone). Returns the plan.
std::uint64_t paint_group(SettledParts& settled, const std::vector<PaintedPiece>& pieces,
                          Pixels& pixels, const std::vector<int>& pixel,
                          const std::vector<std::uint8_t>& value) {
  const std::uint64_t plan = settled.plan(pieces);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (((plan >> i) & 1) == 0) continue;
    const bool logging = settled.painting(i);
    std::uint8_t* rgb = pixels.at(pixel[i]);
    if (value[i] == 0 || rgb[0] == value[i]) continue;
    if (logging) settled.changing(rgb);
    rgb[0] = value[i];
  }
  settled.painted();
  return plan;
}

}  // namespace

TEST(SettledParts, PassesOverAClusterOnlyOnceItsPaintingLeftItsPixelsAsTheyWere) {
  // A and B meet, and take turns on pixel 0: each painting changes it, the
  // pair leaves it as it was. C, apart, keeps changing pixel 1 until it
  // settles at 7. D, apart, never changes anything.
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10}), piece(1, {5, 5, 15, 15}),
                                            piece(2, {20, 0, 30, 10}), piece(3, {40, 0, 50, 10})};
  const std::vector<int> pixel = {0, 0, 1, 2};
  SettledParts settled;
  Pixels pixels;
  struct Round {
    std::vector<std::uint8_t> value;
    std::uint64_t plan;
  };
  const Round rounds[] = {
      {{9, 4, 5, 0}, 0b1111},  // nothing before it: painted whole
      {{9, 4, 6, 0}, 0b1111},  // tried: A and B undo each other, C changes, D changes nothing
      {{9, 4, 7, 0}, 0b0100},  // A, B and D pass over; C changes
      {{9, 4, 7, 0}, 0b0100},  // C tried again, unchanged now
      {{9, 4, 7, 0}, 0b0000},  // all settled
  };
  for (std::size_t r = 0; r < std::size(rounds); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(paint_group(settled, pieces, pixels, pixel, rounds[r].value), rounds[r].plan);
  }
  EXPECT_EQ(pixels.bytes[0], 4);
  EXPECT_EQ(pixels.bytes[3], 7);
}

TEST(SettledParts, PaintsAgainWhatDiffersFromTheGroupBefore) {
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10}), piece(1, {5, 5, 15, 15}),
                                            piece(2, {20, 0, 30, 10})};
  const std::vector<int> pixel = {0, 0, 1};
  const std::vector<std::uint8_t> value = {0, 0, 0};
  struct Case {
    const char* name;
    void (*change)(std::vector<PaintedPiece>&);
    std::uint64_t plan;  // of the group changed, after three alike
  };
  const Case cases[] = {
      {"the same", [](std::vector<PaintedPiece>&) {}, 0b000},
      {"another ink", [](std::vector<PaintedPiece>& p) { p[1].ink = p[2].ink; }, 0b011},
      {"moved", [](std::vector<PaintedPiece>& p) { ++p[0].left; }, 0b011},
      {"another colour", [](std::vector<PaintedPiece>& p) { p[2].blue = 1; }, 0b100},
      {"other cells", [](std::vector<PaintedPiece>& p) { p[2].cells = 1; }, 0b100},
      {"its opaque cells too", [](std::vector<PaintedPiece>& p) { p[0].opaque = true; }, 0b011},
      // B no longer meets A: each is a cluster of its own, unlike before.
      {"clustered otherwise",
       [](std::vector<PaintedPiece>& p) {
         p[1].box = {60, 0, 70, 5};
       },
       0b011},
      {"a piece more",
       [](std::vector<PaintedPiece>& p) {
         p.push_back(p[2]);
         p[3].box = {80, 0, 90, 5};
       },
       0b1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettledParts settled;
    Pixels pixels;
    for (int r = 0; r < 3; ++r) paint_group(settled, pieces, pixels, pixel, value);
    std::vector<PaintedPiece> changed = pieces;
    c.change(changed);
    std::vector<int> changed_pixel = pixel;
    changed_pixel.resize(changed.size(), 2);
    std::vector<std::uint8_t> changed_value = value;
    changed_value.resize(changed.size(), 0);
    EXPECT_EQ(paint_group(settled, changed, pixels, changed_pixel, changed_value), c.plan);
  }
}

TEST(SettledParts, ForgetsWhatSettledWhenSomethingElseIsPainted) {
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10})};
  SettledParts settled;
  Pixels pixels;
  for (int r = 0; r < 3; ++r) paint_group(settled, pieces, pixels, {0}, {0});
  EXPECT_EQ(settled.plan(pieces), 0u);
  settled.painted();
  settled.forget();
  EXPECT_EQ(settled.plan(pieces), 1u);
  settled.painted();
  // Too many pieces to follow: all painted, and nothing known after.
  const std::vector<PaintedPiece> many(SettledParts::kMostPieces + 1, pieces[0]);
  EXPECT_EQ(settled.plan(many), ~std::uint64_t{0});
  settled.painted();
  EXPECT_EQ(settled.plan(pieces), 1u);
  settled.painted();
}

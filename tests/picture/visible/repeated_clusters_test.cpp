#include "picture/visible/repeated_clusters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

const std::array<InkChunk, 4> kInks{};

PaintedPiece piece(int ink, PixelBox box) {
  PaintedPiece p;
  p.ink = std::span<const InkChunk>(&kInks[std::size_t(ink)], 1);
  p.ink_number = ink;
  p.left = box.x0;
  p.top = box.y0;
  p.red = 250;
  p.cells = 0xff;
  p.box = box;
  return p;
}

using Runs = std::vector<std::pair<std::uint64_t, std::size_t>>;  // pieces, copies

std::uint64_t plan(RepeatedClusters& repeats, std::vector<PaintedPiece> group) {
  return repeats.plan(group);
}

Runs ended(const RepeatedClusters& repeats) {
  Runs runs;
  for (const RepeatedClusters::Run& run : repeats.ended())
    runs.emplace_back(run.pieces, run.copies);
  return runs;
}

}  // namespace

TEST(RepeatedClusters, PaintsARepeatedClusterAsOneRunOfCopiesWhenItEnds) {
  // A and B meet; C and D each stand apart.
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10}), piece(1, {5, 5, 15, 15}),
                                            piece(2, {20, 0, 30, 10}), piece(3, {40, 0, 50, 10})};
  std::vector<PaintedPiece> other_c = pieces;
  other_c[2].blue = 7;
  struct Step {
    const char* what;
    const std::vector<PaintedPiece>* group;
    std::uint64_t paint;
    Runs ended;
  };
  const Step steps[] = {
      {"first", &pieces, 0b1111, {}},
      {"repeated", &pieces, 0b0000, {}},
      {"repeated again", &pieces, 0b0000, {}},
      // C differs: its run of two copies ends before the group; the others go on.
      {"C in another colour", &other_c, 0b0100, {{0b0100, 2}}},
      {"C back", &pieces, 0b0100, {}},
      {"C repeated", &pieces, 0b0000, {}},
  };
  RepeatedClusters repeats;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(plan(repeats, *step.group), step.paint);
    EXPECT_EQ(ended(repeats), step.ended);
    repeats.painted();
  }
  // Something else is painted: every run ends, each of the group before.
  repeats.end_all();
  EXPECT_EQ(ended(repeats), (Runs{{0b0011, 5}, {0b0100, 1}, {0b1000, 5}}));
  ASSERT_EQ(repeats.before().size(), 4u);
  repeats.forget();
  EXPECT_EQ(plan(repeats, pieces), 0b1111u);
  EXPECT_TRUE(repeats.ended().empty());
}

TEST(RepeatedClusters, RepeatsOnlyAClusterOfTheSamePiecesAtTheSamePlaces) {
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10}), piece(1, {5, 5, 15, 15}),
                                            piece(2, {20, 0, 30, 10})};
  struct Case {
    const char* name;
    void (*change)(std::vector<PaintedPiece>&);
    std::uint64_t paint;  // of the group changed, after two alike
    Runs ended;
  };
  const Case cases[] = {
      {"the same", [](std::vector<PaintedPiece>&) {}, 0b000, {}},
      {"another ink",
       [](std::vector<PaintedPiece>& p) { p[1].ink = p[2].ink; },
       0b011,
       {{0b011, 1}}},
      {"moved", [](std::vector<PaintedPiece>& p) { ++p[0].left; }, 0b011, {{0b011, 1}}},
      {"another colour", [](std::vector<PaintedPiece>& p) { p[2].blue = 1; }, 0b100, {{0b100, 1}}},
      {"other cells", [](std::vector<PaintedPiece>& p) { p[2].cells = 1; }, 0b100, {{0b100, 1}}},
      {"its opaque cells too",
       [](std::vector<PaintedPiece>& p) { p[0].opaque = true; },
       0b011,
       {{0b011, 1}}},
      // B no longer meets A: each is a cluster of its own, unlike before.
      {"clustered otherwise",
       [](std::vector<PaintedPiece>& p) {
         p[1].box = {60, 0, 70, 5};
       },
       0b011,
       {{0b011, 1}}},
      {"a piece more",
       [](std::vector<PaintedPiece>& p) {
         p.push_back(p[2]);
         p[3].box = {80, 0, 90, 5};
       },
       0b1000,
       {}},
      {"a piece fewer", [](std::vector<PaintedPiece>& p) { p.pop_back(); }, 0b000, {{0b100, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeatedClusters repeats;
    for (int r = 0; r < 2; ++r) {
      plan(repeats, pieces);
      repeats.painted();
    }
    std::vector<PaintedPiece> changed = pieces;
    c.change(changed);
    EXPECT_EQ(plan(repeats, changed), c.paint);
    EXPECT_EQ(ended(repeats), c.ended);
  }
}

TEST(RepeatedClusters, PaintsWholeAGroupOfTooManyPieces) {
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10})};
  RepeatedClusters repeats;
  for (int r = 0; r < 3; ++r) {
    plan(repeats, pieces);
    repeats.painted();
  }
  const std::vector<PaintedPiece> many(RepeatedClusters::kMostPieces + 1, pieces[0]);
  EXPECT_EQ(plan(repeats, many), ~std::uint64_t{0});
  EXPECT_EQ(ended(repeats), (Runs{{0b1, 2}}));
  repeats.painted();
  EXPECT_EQ(plan(repeats, pieces), 1u);
  EXPECT_TRUE(repeats.ended().empty());
}

TEST(ChangeLog, TellsEachPixelThatHoldsSomethingElseThanBeforeItsFirstChange) {
  std::array<std::uint8_t, 9> pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  ChangeLog log;
  const auto set = [&](int i, std::uint8_t v) {
    log.changing(&pixels[std::size_t(3 * i)]);
    pixels[std::size_t(3 * i)] = v;
  };
  set(0, 9);  // changed, then changed back
  set(1, 7);  // changed twice
  set(0, 1);
  set(1, 8);
  set(2, 4);  // changed once
  const std::span<std::uint8_t* const> changed = log.changed();
  EXPECT_EQ(std::vector<std::uint8_t*>(changed.begin(), changed.end()),
            (std::vector<std::uint8_t*>{&pixels[3], &pixels[6]}));
  EXPECT_EQ(pixels, (std::array<std::uint8_t, 9>{1, 1, 1, 8, 2, 2, 4, 3, 3}));
}

#include "picture/visible/repeated_clusters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

PaintedPiece piece(int ink, Pane box) {
  PaintedPiece p;
  p.placed = PlacedInk{ink, box.x0, box.y0};
  p.colour = {250, 0, 0};
  p.cells = 0xff;
  p.box = box;
  return p;
}

using Runs = std::vector<std::pair<std::uint64_t, std::size_t>>;  // pieces, copies

bool plan(RepeatedClusters& repeats, const std::vector<PaintedPiece>& group) {
  return repeats.plan(group);
}

Runs ended(const RepeatedClusters& repeats) {
  Runs runs;
  for (const RepeatedClusters::Run* run : repeats.ended())
    runs.emplace_back(run->members, run->copies);
  return runs;
}

// Plans and paints each group in turn.
void plan_all(RepeatedClusters& repeats, std::initializer_list<std::vector<PaintedPiece>> groups) {
  for (const std::vector<PaintedPiece>& group : groups) {
    plan(repeats, group);
    repeats.painted();
  }
}

}  // namespace

TEST(RepeatedClusters, PaintsARepeatedClusterAsOneRunOfCopiesWhenItEnds) {
  // A and B meet; C and D each stand apart.
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10}), piece(1, {5, 5, 15, 15}),
                                            piece(2, {20, 0, 30, 10}), piece(3, {40, 0, 50, 10})};
  std::vector<PaintedPiece> other_c = pieces;
  other_c[2].colour.blue = 7;
  struct Step {
    const char* what;
    const std::vector<PaintedPiece>* group;
    bool now;
    Runs ended;
  };
  const Step steps[] = {
      {"first, after nothing", &pieces, true, {}},
      {"repeated: every cluster starts a run", &pieces, false, {}},
      {"repeated again", &pieces, false, {}},
      // C differs: its run of two copies ends before the group; the others go on.
      {"C in another colour", &other_c, false, {{0b0100, 2}}},
      // Back to the first C: the other C's box with it would meet those of
      // A, B and D, so they do not take turns.
      {"C back", &pieces, false, {{0b0100, 1}}},
      {"C repeated", &pieces, false, {}},
  };
  RepeatedClusters repeats;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(plan(repeats, *step.group), step.now);
    EXPECT_EQ(ended(repeats), step.ended);
    repeats.painted();
  }
  // Something else is painted: every run ends, each of the group before.
  repeats.end_all();
  EXPECT_EQ(ended(repeats), (Runs{{0b0011, 5}, {0b0100, 2}, {0b1000, 5}}));
  repeats.forget();
  EXPECT_TRUE(plan(repeats, pieces));
  EXPECT_TRUE(repeats.ended().empty());
}

TEST(RepeatedClusters, RunsClustersThatTakeTurnsInTheSameOrder) {
  // A stays; X is one of three digits at one place, taking turns.
  const PaintedPiece a = piece(0, {0, 0, 10, 10});
  const auto with = [&](int digit) {
    return std::vector<PaintedPiece>{a, piece(1 + digit, {20, 0, 30, 10})};
  };
  RepeatedClusters repeats;
  plan_all(repeats, {with(0), with(1), with(2), with(0), with(1), with(2), with(0)});
  // X1 X2 X0 X1 X2 X0 went on: the runs have six copies each.
  EXPECT_FALSE(plan(repeats, with(1)));
  EXPECT_TRUE(repeats.ended().empty());
  repeats.painted();
  // Not X2's turn: the turns end, and X0 starts a run of its own.
  EXPECT_FALSE(plan(repeats, with(0)));
  ASSERT_EQ(ended(repeats), (Runs{{0b10, 7}}));
  const RepeatedClusters::Run& run = *repeats.ended()[0];
  EXPECT_EQ(run.turns, 3u);
  ASSERT_EQ(run.clusters(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(run.cluster(k)[0].placed.number, int(1 + (k + 1) % 3)) << k;
  }
  repeats.painted();
  repeats.end_all();
  EXPECT_EQ(ended(repeats), (Runs{{0b01, 8}, {0b10, 1}}));
  repeats.forget();
  // X0 X1 X0 X1, then X1 again: not its turn, though the same as before.
  plan_all(repeats, {with(2), with(0), with(1), with(0), with(1)});
  EXPECT_FALSE(plan(repeats, with(1)));
  EXPECT_EQ(ended(repeats), (Runs{{0b10, 4}}));
}

TEST(RepeatedClusters, TakesTurnsOnlyWhileTheirBoxMeetsNothingElse) {
  // A, B and C stand to the left of X, one of two digits taking turns at
  // two places side by side; B may move to meet X1's place but not X0's.
  const PaintedPiece a = piece(0, {0, 0, 10, 10});
  const PaintedPiece b = piece(3, {0, 20, 10, 30});
  const PaintedPiece c = piece(0, {0, 40, 10, 50});
  const PaintedPiece x0 = piece(1, {20, 0, 30, 10});
  const PaintedPiece x1 = piece(2, {31, 0, 41, 10});
  const PaintedPiece b_on_x1 = piece(3, {32, 5, 45, 15});
  {
    SCOPED_TRACE("a piece of a later group meets a turn before");
    RepeatedClusters repeats;
    plan_all(repeats, {{a, x0, b, c}, {a, x0, b, c}, {a, x1, b, c}});
    // B meets X1's box, though not X0's, its cluster's in this group.
    EXPECT_FALSE(plan(repeats, {a, x0, b_on_x1, c}));
    EXPECT_EQ(ended(repeats), (Runs{{0b0010, 2}, {0b0100, 2}}));
  }
  {
    SCOPED_TRACE("a new turn meets a piece of a group before");
    RepeatedClusters repeats;
    plan_all(repeats, {{a, x0, b_on_x1, c}, {a, x0, b_on_x1, c}});
    EXPECT_FALSE(plan(repeats, {a, x1, b, c}));
    EXPECT_EQ(ended(repeats), (Runs{{0b0010, 1}, {0b0100, 1}}));
  }
  {
    SCOPED_TRACE("apart, they take turns");
    RepeatedClusters repeats;
    plan_all(repeats, {{a, x0, b, c}, {a, x0, b, c}, {a, x1, b, c}});
    EXPECT_FALSE(plan(repeats, {a, x0, b, c}));
    EXPECT_TRUE(repeats.ended().empty());
  }
}

TEST(RepeatedClusters, RepeatsOnlyAClusterOfTheSamePiecesAtTheSamePlaces) {
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10}), piece(1, {5, 5, 15, 15}),
                                            piece(2, {20, 0, 30, 10})};
  struct Case {
    const char* name;
    void (*change)(std::vector<PaintedPiece>&);
    Runs ended;  // when the group changed follows three alike
  };
  const Case cases[] = {
      {"the same", [](std::vector<PaintedPiece>&) {}, {}},
      {"another ink",
       [](std::vector<PaintedPiece>& p) { p[1].placed.number = p[2].placed.number; },
       {{0b011, 2}}},
      {"moved", [](std::vector<PaintedPiece>& p) { ++p[0].placed.left; }, {{0b011, 2}}},
      {"another colour", [](std::vector<PaintedPiece>& p) { p[2].colour.blue = 1; }, {{0b100, 2}}},
      {"other cells", [](std::vector<PaintedPiece>& p) { p[2].cells = 1; }, {{0b100, 2}}},
      // B no longer meets A: each is a cluster of its own, unlike before.
      {"clustered otherwise",
       [](std::vector<PaintedPiece>& p) {
         p[1] = piece(1, {60, 0, 70, 5});
       },
       {{0b011, 2}}},
      {"a piece more",
       [](std::vector<PaintedPiece>& p) {
         p.push_back(p[2]);
         p[3].box = {80, 0, 90, 5};
       },
       {}},
      {"a piece fewer", [](std::vector<PaintedPiece>& p) { p.pop_back(); }, {{0b100, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeatedClusters repeats;
    plan_all(repeats, {pieces, pieces, pieces});
    std::vector<PaintedPiece> changed = pieces;
    c.change(changed);
    EXPECT_FALSE(plan(repeats, changed));
    EXPECT_EQ(ended(repeats), c.ended);
  }
}

TEST(RepeatedClusters, PaintsWholeAGroupOfTooManyPieces) {
  const std::vector<PaintedPiece> pieces = {piece(0, {0, 0, 10, 10})};
  RepeatedClusters repeats;
  plan_all(repeats, {pieces, pieces, pieces});
  const std::vector<PaintedPiece> many(RepeatedClusters::kMostPieces + 1, pieces[0]);
  EXPECT_TRUE(plan(repeats, many));
  EXPECT_EQ(ended(repeats), (Runs{{0b1, 2}}));
  repeats.painted();
  EXPECT_TRUE(plan(repeats, pieces));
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
  const std::span<std::uint8_t* const> touched = log.touched();
  EXPECT_EQ(std::vector<std::uint8_t*>(touched.begin(), touched.end()),
            (std::vector<std::uint8_t*>{&pixels[0], &pixels[3], &pixels[6]}));
}

#include "picture/png_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "png_fixtures.h"

using namespace png_fixtures;

namespace {

// The filter of least filtered_cost over whole rows filtered by filter_row,
// the later one on ties, and the row filtered by it.
struct FullSumsPick {
  RowFilter filter = RowFilter::kNone;
  Bytes out;
};

FullSumsPick pick_by_full_sums(const Bytes& row, const Bytes& above) {
  FullSumsPick best;
  std::uint64_t best_cost = 0;
  for (RowFilter filter :
       {RowFilter::kSub, RowFilter::kUp, RowFilter::kAverage, RowFilter::kPaeth}) {
    Bytes out(row.size());
    filter_row(filter, row, above, out);
    const std::uint64_t cost = filtered_cost(out);
    if (best.filter == RowFilter::kNone || cost <= best_cost) {
      best = {filter, out};
      best_cost = cost;
    }
  }
  return best;
}

}  // namespace

TEST(Paeth, PicksTheNearestNeighborPreferringLeftThenUp) {
  struct Case {
    std::uint8_t a, b, c, expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0},          // all equal
      {20, 10, 10, 20},      // a exact
      {10, 20, 10, 20},      // b exact
      {10, 20, 15, 15},      // c exact
      {10, 10, 20, 10},      // a and b equally near: a
      {5, 20, 10, 20},       // b and c equally near: b
      {200, 200, 100, 200},  // a + b - c = 300 is past 255: no wrap-around
      {255, 0, 255, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paeth(c.a, c.b, c.c), c.expected) << int(c.a) << " " << int(c.b) << " " << int(c.c);
  }
}

// Ours is computed from differences; the standard states it from p itself.
TEST(Paeth, AgreesWithTheStandardsDefinitionEverywhere) {
  const auto standard = [](int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
  };
  int mismatches = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        const int ours = paeth(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c));
        if (ours != standard(a, b, c) && ++mismatches <= 5) {
          ADD_FAILURE() << "paeth(" << a << ", " << b << ", " << c << ") = " << ours;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FilterRow, MatchesRowsWorkedByHand) {
  // Three pixels; the first one's left and upper-left neighbours are zero.
  const Bytes row{10, 20, 30, 40, 25, 200, 5, 255, 0};
  const Bytes above{100, 3, 250, 60, 70, 80, 90, 1, 128};
  struct Case {
    RowFilter filter;
    Bytes expected;
  };
  const Case cases[] = {
      {RowFilter::kNone, {10, 20, 30, 40, 25, 200, 5, 255, 0}},
      {RowFilter::kSub, {10, 20, 30, 30, 5, 170, 221, 230, 56}},
      {RowFilter::kUp, {166, 17, 36, 236, 211, 120, 171, 254, 128}},
      // The last byte's mean (200 + 128) / 2 = 164 needs more than 8 bits.
      {RowFilter::kAverage, {216, 19, 161, 5, 236, 145, 196, 242, 92}},
      // First pixel: Paeth of (0, b, 0) is b, as for Up.
      {RowFilter::kPaeth, {166, 17, 36, 30, 211, 170, 201, 254, 56}},
  };
  for (const Case& c : cases) {
    Bytes out(row.size(), 0xee);
    filter_row(c.filter, row, above, out);
    EXPECT_EQ(out, c.expected) << "filter " << int(c.filter);
  }
}

TEST(ChooseFilter, TakesTheLeastCostAndTheLaterFilterOnTies) {
  struct Case {
    Bytes row, above;
    RowFilter expected;  // after each case: the costs of Sub, Up, Average and Paeth
  };
  const Case cases[] = {
      {{255, 20, 5, 40, 3, 3}, {200, 20, 40, 255, 40, 20}, RowFilter::kSub},      // 86 185 203 170
      {{128, 250, 1, 2, 250, 100}, {0, 5, 250, 0, 255, 255}, RowFilter::kUp},     // 360 254 352 376
      {{3, 100, 40, 2, 8, 100}, {20, 128, 100, 1, 100, 0}, RowFilter::kAverage},  // 296 298 225 298
      {{100, 8, 8, 128, 255, 3}, {20, 250, 255, 2, 1, 8}, RowFilter::kPaeth},     // 158 236 413 138
      {{3, 2, 100, 8, 3, 8}, {20, 250, 255, 2, 10, 200}, RowFilter::kUp},         // 203 203 280 225
      {{3, 10, 2, 8, 1, 128}, {2, 40, 20, 5, 10, 10}, RowFilter::kAverage},       // 155 179 155 187
      {{20, 1, 128, 10, 3, 40}, {3, 10, 2, 0, 5, 100}, RowFilter::kAverage},      // 249 224 224 252
      {{20, 250, 200, 8, 10, 200}, {10, 20, 0, 3, 3, 40}, RowFilter::kPaeth},     // 110 200 286 110
      {{10, 8, 3, 2, 3, 200}, {0, 2, 3, 20, 5, 1}, RowFilter::kAverage},          // 93 93 93 96
      {{40, 3, 2, 250, 1, 100}, {100, 250, 2, 10, 1, 250}, RowFilter::kPaeth},    // 191 each
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, RowFilter::kPaeth},                // 0 each
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Bytes out(c.row.size(), 0xee), expected_out(c.row.size());
    EXPECT_EQ(choose_filter(c.row, c.above, out), c.expected) << "case " << i;
    filter_row(c.expected, c.row, c.above, expected_out);
    EXPECT_EQ(out, expected_out) << "case " << i;
  }
}

// Whole rows, long enough that the running sums are checked several times
// along the row: the pick must be the one of the full sums.
TEST(ChooseFilter, AgreesWithFullSumsOnWholeRows) {
  std::mt19937 random(5);
  const auto noise = [&] {
    Bytes row(kRowBytes);
    for (auto& b : row) b = static_cast<std::uint8_t>(random());
    return row;
  };
  const auto gradient = [](int step) {
    Bytes row(kRowBytes);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i / 3 * step);
    return row;
  };
  const Bytes zeros(kRowBytes, 0);
  const Bytes flat(kRowBytes, 90);
  Bytes half_noise = flat;  // flat, then noise: early pieces mislead
  std::copy_n(noise().begin(), kRowBytes / 2, half_noise.begin() + kRowBytes / 2);
  const Bytes some_noise = noise();
  Bytes noise_then_flat = noise();
  std::fill(noise_then_flat.begin() + kRowBytes / 2, noise_then_flat.end(), 90);
  Bytes flat_but_last = flat;
  flat_but_last.back() = 91;
  // Pixels alternately 0 and 128 under the same less 25: Sub costs 128 a
  // byte, Up and Paeth 25, Average 77, each far past 16 bits over the row.
  Bytes alternating(kRowBytes), alternating_less_25(kRowBytes);
  for (std::size_t i = 0; i < kRowBytes; ++i) {
    alternating[i] = static_cast<std::uint8_t>(i / 3 % 2 * 128);
    alternating_less_25[i] = static_cast<std::uint8_t>(alternating[i] - 25);
  }

  struct Case {
    const char* name;
    Bytes row, above;
  };
  const Case cases[] = {
      {"zeros", zeros, zeros},                     // every cost 0
      {"flat under the same", flat, flat},         // Up and Paeth 0
      {"first-row gradient", gradient(1), zeros},  // Sub and Paeth equal
      {"gradient under a steeper one", gradient(1), gradient(2)},
      {"noise", noise(), noise()},
      {"flat then noise under flat", half_noise, flat},
      {"noise then flat under noise", noise_then_flat, noise()},
      {"noise under itself", some_noise, some_noise},
      {"one colour under another", flat, Bytes(kRowBytes, 200)},
      {"one colour but the last byte", flat_but_last, flat},
      {"alternating under a darker copy", alternating, alternating_less_25},
  };
  for (const Case& c : cases) {
    const FullSumsPick best = pick_by_full_sums(c.row, c.above);
    Bytes out(c.row.size(), 0xee);
    EXPECT_EQ(choose_filter(c.row, c.above, out), best.filter) << c.name;
    EXPECT_EQ(out, best.out) << c.name;
  }
}

// Noise rows of every length from 1 to 100 pixels, so that the vector loops
// of the filters end at every place within a register.
TEST(ChooseFilter, AgreesWithFullSumsAtEveryRowLength) {
  std::mt19937 random(6);
  for (std::size_t pixels = 1; pixels <= 100; ++pixels) {
    Bytes row(pixels * kBytesPerPixel);
    Bytes above(row.size());
    for (auto& b : row) b = static_cast<std::uint8_t>(random());
    for (auto& b : above) b = static_cast<std::uint8_t>(random());
    const FullSumsPick best = pick_by_full_sums(row, above);
    Bytes out(row.size(), 0xee);
    EXPECT_EQ(choose_filter(row, above, out), best.filter) << pixels << " pixels";
    EXPECT_EQ(out, best.out) << pixels << " pixels";
  }
}

// The whole image's filtering, rows in place and repeated rows short-cut,
// gives each row as choose_filter gives it alone: on the varied picture, with
// runs of repeated rows, and on a black one, whose first row repeats the
// zeros above it.
TEST(FilterImage, GivesEachRowAsChooseFilterDoes) {
  const Canvas black;
  const std::pair<const char*, Canvas> cases[] = {{"varied", varied_canvas()}, {"black", black}};
  for (const auto& [name, canvas] : cases) {
    const Bytes data = filter_canvas(canvas);
    ASSERT_EQ(data.size(), kCanvasHeight * (1 + kRowBytes)) << name;
    const Bytes zeros(kRowBytes, 0);
    Bytes expected(kRowBytes);
    std::size_t mismatched_rows = 0;
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      const std::span<const std::uint8_t> row(canvas.row(y), kRowBytes);
      const std::span<const std::uint8_t> above =
          y == 0 ? std::span<const std::uint8_t>(zeros)
                 : std::span<const std::uint8_t>(canvas.row(y - 1), kRowBytes);
      const RowFilter filter = choose_filter(row, above, expected);
      const std::uint8_t* got = data.data() + std::size_t(y) * (1 + kRowBytes);
      if (got[0] != static_cast<std::uint8_t>(filter) ||
          !std::equal(expected.begin(), expected.end(), got + 1)) {
        ++mismatched_rows;
      }
    }
    EXPECT_EQ(mismatched_rows, 0u) << name;
  }
}

TEST(FilteredCost, SumsMagnitudesOfSignedBytes) {
  EXPECT_EQ(filtered_cost(Bytes{}), 0u);
  EXPECT_EQ(filtered_cost(Bytes{0, 1, 127, 128, 129, 255}), 0u + 1 + 127 + 128 + 127 + 1);
  EXPECT_EQ(filtered_cost(Bytes(kRowBytes, 128)), 128u * kRowBytes);
}

// In place, the rows are told bottom first, each as it ends in the image
// data; undoing the filters in place gives back the rows behind type byte 0.
// Odd sizes too, so that the rows' offsets move across every alignment.
TEST(FilterImageInPlace, MatchesTheCopyAndUndoesToTheUnfilteredRows) {
  const Canvas varied = varied_canvas();
  struct Case {
    const char* name;
    Bytes pixels;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"varied", Bytes(varied.bytes().begin(), varied.bytes().end()), kCanvasWidth, kCanvasHeight},
      {"noise 7 x 5", noise(7 * 5 * kBytesPerPixel, 4), 7, 5},
      {"one pixel", Bytes{9, 200, 31}, 1, 1},
  };
  for (const Case& c : cases) {
    const std::size_t row_size = 1 + std::size_t{c.width} * kBytesPerPixel;
    Bytes workspace = c.pixels;
    workspace.resize(c.pixels.size() + c.height, 0xee);
    std::vector<std::size_t> told;  // the rows told, by their offset
    filter_image_in_place(workspace, c.width, c.height, [&](std::span<const std::uint8_t> row) {
      EXPECT_EQ(row.size(), row_size) << c.name;
      told.push_back(std::size_t(row.data() - workspace.data()));
    });
    EXPECT_EQ(workspace, filter_image(c.pixels, c.width, c.height)) << c.name;
    std::vector<std::size_t> bottom_first;
    for (std::uint32_t y = c.height; y-- > 0;) bottom_first.push_back(y * row_size);
    EXPECT_EQ(told, bottom_first) << c.name;

    unfilter_image_in_place(workspace, c.width, c.height);
    EXPECT_EQ(workspace, unfiltered_image(c.pixels, c.width, c.height)) << c.name;
  }
}

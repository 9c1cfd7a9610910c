/*
 * Each round may record a change in both the stamps and a reference array, then asks both whether
 * a random rectangle changed since a recent step. The array keeps one step per column of a band,
 * so a change in one row answers for all rows of its band. Steps never fall, so overwriting an
 * entry keeps its latest change.
 */
#include "picture/visible/change_stamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

// The stamps against a plain array of the columns of bands of eight rows,
// under random changes and questions, runs and rectangles reaching past
// every edge of the canvas.
TEST(ChangeStamps, AgreeWithAPlainArrayOfBandColumns) {
  constexpr std::int64_t kBands = (kCanvasHeight + 7) / 8;
  std::vector<std::uint64_t> plain(std::size_t(kBands * kCanvasWidth), 0);
  // Row 17 falls in band 2, whose entries stand for rows 16 to 23.
  const auto block = [&](std::int64_t y, std::int64_t x) -> std::uint64_t& {
    return plain[std::size_t(y / 8 * kCanvasWidth + x)];
  };
  std::mt19937_64 random(3);
  const auto between = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  ChangeStamps stamps;
  std::uint64_t step = 0;
  for (int round = 0; round < 40000; ++round) {
    step += std::uint64_t(between(0, 1));
    if (round % 3 == 0) {
      const auto y = std::int32_t(between(0, kCanvasHeight - 1));
      const auto x = std::int32_t(between(0, kCanvasWidth - 1));
      stamps.changed(y, x, step);
      block(y, x) = step;
    } else if (round % 3 == 1) {
      const auto y = std::int32_t(between(-2, kCanvasHeight + 1));
      const std::int64_t x = between(-100, kCanvasWidth + 20);
      const std::int64_t len = between(1, 140);
      stamps.changed_run(y, x, len, step);
      if (y >= 0 && y < kCanvasHeight) {
        // A run from column -100 of length 140 marks columns 0 to 39.
        for (std::int64_t i = std::max<std::int64_t>(x, 0);
             i < std::min<std::int64_t>(x + len, kCanvasWidth); ++i) {
          block(y, i) = step;
        }
      }
    }
    // A rectangle, mostly small, asked about a recent step.
    const std::int64_t y0 = between(-20, kCanvasHeight);
    const std::int64_t x0 = between(-80, kCanvasWidth);
    // Ends are exclusive, so a zero height or width expects false.
    const std::int64_t y1 = y0 + between(0, round % 5 == 0 ? 400 : 30);
    const std::int64_t x1 = x0 + between(0, round % 5 == 0 ? 600 : 90);
    // The min stops the unsigned subtraction wrapping: at step 2, a draw of 3 gives 0, which even
    // never-changed columns meet.
    const std::uint64_t since = step - std::min<std::uint64_t>(step, std::uint64_t(between(0, 3)));
    bool expected = false;
    for (std::int64_t y = std::max<std::int64_t>(y0, 0);
         y < std::min<std::int64_t>(y1, kCanvasHeight); y += 1) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0);
           x < std::min<std::int64_t>(x1, kCanvasWidth); x += 1) {
        expected = expected || block(y, x) >= since;
      }
    }
    ASSERT_EQ(stamps.changed_since(y0, y1, x0, x1, since), expected)
        << "round " << round << ": rows " << y0 << " to " << y1 << ", columns " << x0 << " to "
        << x1 << ", since " << since;
  }
}

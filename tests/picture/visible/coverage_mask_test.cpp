#include "picture/visible/coverage_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The mask against a plain array of flags, under random runs of every length
// and word alignment.
TEST(CoverageMask, AgreesWithAPlainArrayOfFlags) {
  std::mt19937_64 random(5);
  CoverageMask mask;
  std::vector<std::vector<bool>> plain(kCanvasHeight, std::vector<bool>(kCanvasWidth, false));
  mask.watch_disc(400.0, 450.0, 120.5);
  std::int64_t watched = 0;
  for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
    for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
      watched += std::hypot(x + 0.5 - 400.0, y + 0.5 - 450.0) <= 120.5;
    }
  }
  ASSERT_GT(watched, 0);
  std::uniform_int_distribution<std::int32_t> row(0, kCanvasHeight - 1),
      column(0, kCanvasWidth - 1);
  for (int round = 0; round < 20000; ++round) {
    // Rows of the watched disc, often, so that runs meet covered pixels;
    // other rows too, before the bands are kept and after.
    const bool anywhere = (round >= 5000 && round < 10000) || round >= 15000;
    const std::int32_t y = anywhere ? row(random) : 330 + round % 240;
    const std::int32_t x = column(random);
    const std::int32_t len = 1 + std::uniform_int_distribution<std::int32_t>(
                                     0, std::min(kCanvasWidth - x, 150) - 1)(random);
    // The row's words and the run, against the flags.
    for (std::int32_t w = 0; w * 64 < kCanvasWidth; ++w) {
      std::uint64_t want = 0;
      for (std::int32_t i = w * 64; i < std::min(w * 64 + 64, kCanvasWidth); ++i)
        want |= std::uint64_t{plain[std::size_t(y)][std::size_t(i)]} << (i - w * 64);
      ASSERT_EQ(mask.row_words(y)[w], want) << "row " << y << " word " << w;
    }
    bool all = true;
    for (std::int32_t i = x; i < x + len; ++i) all = all && plain[std::size_t(y)][std::size_t(i)];
    ASSERT_EQ(mask.covered(y, x, len), all) << "row " << y << " run " << x << " + " << len;
    if (round == 10000) mask.track_bands();  // from the covers so far on
    if (round >= 10000) {
      // The band of row y over the run: full when all its rows are covered
      // there (rows below the canvas count as covered).
      const std::int32_t top = y / CoverageMask::kBand * CoverageMask::kBand;
      bool full = true;
      for (std::int32_t r = top; r < std::min(top + CoverageMask::kBand, kCanvasHeight); ++r) {
        for (std::int32_t i = x; i < x + len; ++i)
          full = full && plain[std::size_t(r)][std::size_t(i)];
      }
      ASSERT_EQ(mask.band_full(y, x, x + len), full) << "row " << y << " run " << x << " + " << len;
    }
    // 64 pixels as bits from a column that may lie off the canvas (off-canvas
    // pixels read as covered).
    const std::int32_t from = std::uniform_int_distribution<std::int32_t>(-80, 860)(random);
    const auto flag = [&](std::int64_t i) {
      return i < 0 || i >= kCanvasWidth || plain[std::size_t(y)][std::size_t(i)];
    };
    std::uint64_t bits = 0;
    for (std::int32_t i = 0; i < 64; ++i) bits |= std::uint64_t{flag(from + i)} << i;
    ASSERT_EQ(mask.bits_at(y, from), bits) << "row " << y << " from " << from;
    if (round % 3 == 0) {
      // A word of the row, within the canvas.
      const std::int32_t w = x / 64;
      const std::int32_t width = std::min(64, kCanvasWidth - w * 64);
      const std::uint64_t inside =
          width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
      const std::uint64_t more = random() & random() & inside;
      mask.cover_word(y, w, more);
      for (std::int32_t i = 0; i < width; ++i)
        if ((more >> i) & 1) plain[std::size_t(y)][std::size_t(w * 64 + i)] = true;
    } else if (round % 3 == 1) {
      mask.cover(y, x, len);
      for (std::int32_t i = x; i < x + len; ++i) plain[std::size_t(y)][std::size_t(i)] = true;
    } else {
      const std::uint64_t more = random() & random();  // about a quarter of the bits
      mask.cover_bits(y, from, more);
      for (std::int32_t i = 0; i < 64; ++i) {
        const std::int64_t at = std::int64_t{from} + i;
        if ((more >> i) & 1 && at >= 0 && at < kCanvasWidth)
          plain[std::size_t(y)][std::size_t(at)] = true;
      }
    }
  }
  EXPECT_FALSE(mask.watched_all_covered());
  for (std::int32_t y = 0; y < kCanvasHeight; ++y) mask.cover(y, 0, kCanvasWidth);
  EXPECT_TRUE(mask.watched_all_covered());
}

TEST(CoverageMask, CountsOnlyTheWatchedPixels) {
  CoverageMask mask;
  mask.watch_disc(10.0, 10.0, 2.0);  // the pixels whose centres lie within 2 of (10, 10)
  // Covering everything else leaves the watched ones open.
  for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
    if (y >= 8 && y <= 11) {
      mask.cover(y, 0, 8);
      mask.cover(y, 12, kCanvasWidth - 12);
    } else {
      mask.cover(y, 0, kCanvasWidth);
    }
  }
  EXPECT_FALSE(mask.watched_all_covered());
  for (std::int32_t y = 8; y <= 11; ++y) mask.cover(y, 8, 4);
  EXPECT_TRUE(mask.watched_all_covered());
}

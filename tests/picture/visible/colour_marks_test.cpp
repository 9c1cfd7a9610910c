#include "picture/visible/colour_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr OpaqueColour kA{250, 249, 245};
constexpr OpaqueColour kB{217, 119, 87};

bool holds(const Canvas& canvas, std::int32_t y, std::int64_t x, OpaqueColour c) {
  if (x < 0 || x >= kCanvasWidth) return false;
  const std::uint8_t* p = canvas.row(y) + x * 3;
  return p[0] == c.red && p[1] == c.green && p[2] == c.blue;
}

// The pixels of row y from column x that hold colour c, as bits.
std::uint64_t plain_holding(const Canvas& canvas, std::int32_t y, std::int32_t x, OpaqueColour c) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= std::uint64_t{holds(canvas, y, x + i, c)} << i;
  return bits;
}

// A canvas of a few colours, kA and kB among them, in runs.
Canvas patchy_canvas(std::mt19937_64& random) {
  const OpaqueColour palette[] = {kA, kB, {250, 249, 244}, {38, 38, 36}};
  Canvas canvas;
  for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
    for (std::int32_t x = 0; x < kCanvasWidth;) {
      const OpaqueColour c = palette[random() % 4];
      const std::int32_t len =
          std::int32_t(std::min<std::uint64_t>(1 + random() % 90, std::uint64_t(kCanvasWidth - x)));
      blend_run_on_canvas(canvas, y, x, len, c, 256);
      x += len;
    }
  }
  return canvas;
}

}  // namespace

// Outright runs of the marked colours (one given twice) and of one not marked,
// on a few rows: the marks are those of the last opaque run over each
// pixel, read from every start (one word or two, past either edge).
TEST(ColourMarks, MarkWhatIsWrittenOutright) {
  std::mt19937_64 random(11);
  Canvas canvas = patchy_canvas(random);
  const OpaqueColour colours[] = {kA, kB, kA};
  ColourMarks marks(colours);
  EXPECT_EQ(marks.slot_of(kA), 0);  // a colour given twice has one set of marks
  EXPECT_EQ(marks.slot_of(kB), 1);
  const OpaqueColour kOther{250, 249, 244};
  const int other = marks.slot_of(kOther);
  EXPECT_NE(other, 0);
  EXPECT_NE(other, 1);
  const std::int32_t rows[] = {0, 1, 450, kCanvasHeight - 1};
  // Started empty, the marks know nothing of the canvas.
  for (const std::int32_t y : rows) {
    for (std::int32_t x = -63; x < kCanvasWidth; ++x) ASSERT_EQ(marks.holding(0, y, x), 0u);
  }
  // The slot each pixel of the rows was last written in opaque, or -1.
  std::vector<std::vector<int>> last(kCanvasHeight, std::vector<int>(kCanvasWidth, -1));
  const OpaqueColour painters[] = {kA, kB, kOther};
  for (int round = 0; round < 400; ++round) {
    const std::int32_t y = rows[random() % 4];
    const auto x = std::int32_t(random() % kCanvasWidth);
    const auto len = std::int32_t(std::min<std::uint64_t>(1 + random() % 150, kCanvasWidth - x));
    const OpaqueColour colour = painters[random() % 3];
    const int slot = marks.slot_of(colour);
    blend_run_on_canvas(canvas, y, x, len, colour, 256);
    marks.painted_run(slot, y, x, len, true);
    for (std::int32_t i = x; i < x + len; ++i) last[std::size_t(y)][std::size_t(i)] = slot;
  }
  for (const std::int32_t y : rows) {
    for (std::int32_t x = -63; x < kCanvasWidth; ++x) {
      for (const int k : {0, 1, other}) {
        std::uint64_t expected = 0;
        for (int i = 0; i < 64; ++i) {
          const std::int32_t at = x + i;
          const bool marked = k != other && at >= 0 && at < kCanvasWidth &&
                              last[std::size_t(y)][std::size_t(at)] == k;
          expected |= std::uint64_t{marked} << i;
        }
        ASSERT_EQ(marks.holding(k, y, x), expected) << "slot " << k << " at " << x << ", " << y;
        ASSERT_EQ(expected & ~plain_holding(canvas, y, x, colours[k == other ? 0 : k]), 0u);
      }
    }
  }
}

// Random painting of both colours and of one not marked, recorded as the
// painter records it: a set bit is always right, and pixels painted opaque
// in a marked colour are always marked.
TEST(ColourMarks, StayTrueThroughPainting) {
  std::mt19937_64 random(12);
  Canvas canvas = patchy_canvas(random);
  const OpaqueColour colours[] = {kA, kB};
  ColourMarks marks(colours);
  const OpaqueColour painters[] = {kA, kB, {250, 249, 244}};
  for (int round = 0; round < 20000; ++round) {
    const std::int32_t y = std::int32_t(random() % 4);  // few rows, so that paint meets paint
    const auto x = std::int32_t(random() % (kCanvasWidth + 63)) - 63;
    const std::size_t pick = random() % 3;
    const OpaqueColour colour = painters[pick];
    const int slot = marks.slot_of(colour);
    // Ink of random pixels, cut to the canvas, some painted opaque.
    std::uint64_t changed = random() & random();
    std::uint64_t on_canvas = 0;
    for (int i = 0; i < 64; ++i)
      on_canvas |= std::uint64_t{x + i >= 0 && x + i < kCanvasWidth} << i;
    changed &= on_canvas;
    const std::uint64_t written = changed & random();
    const int level = 1 + int(random() % 255);
    for (int i = 0; i < 64; ++i) {
      if ((changed >> i) & 1) {
        blend_run_on_canvas(canvas, y, x + i, 1, colour, (written >> i) & 1 ? 256 : level);
      }
    }
    marks.painted(slot, y, x, changed, written);
    // Now and then a run of another colour, over two or three words.
    const std::int32_t run_y = y + 3;
    if (round % 16 == 0) {
      const std::int32_t run_x = std::max(x, 0);
      const std::int32_t len = std::min(70 + round % 64, kCanvasWidth - run_x);
      const bool opaque = round % 32 == 0;
      const OpaqueColour next = painters[(pick + 1) % 3];
      blend_run_on_canvas(canvas, run_y, run_x, len, next, opaque ? 256 : level);
      marks.painted_run(marks.slot_of(next), run_y, run_x, len, opaque);
    }
    for (const std::int32_t row : {y, run_y}) {
      for (std::int32_t at = -63; at < kCanvasWidth; at += 37) {
        for (int k = 0; k < 2; ++k) {
          const std::uint64_t plain = plain_holding(canvas, row, at, colours[k]);
          ASSERT_EQ(marks.holding(k, row, at) & ~plain, 0u) << "round " << round << " at " << at;
        }
      }
    }
    if (pick < 2) {
      ASSERT_EQ(marks.holding(slot, y, x) & written, written) << "round " << round;
    }
  }
}

/*
 * Checks how chart coordinates become pixels and how a canvas blends, clips, stores and gives up
 * its pixels. The drawing tests paint a canvas, then read it back either pixel by pixel through
 * the shared helper or as one run of bytes. Tables of cases hold the expected results, worked out
 * to the exact integer, so a change of rounding shows up as a failure. The last two tests look at
 * the memory behind the pixels: its alignment, copying and transfer.
 */
#include "picture/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

TEST(ToPixel, MapsTheChartExamples) {
  const Chart chart = make_chart(kUpperPane);
  struct Case {
    double x, y;
    PixelPoint expected;
  };
  // The expected values fit a span of 779 pixels for 800 units, its fraction dropped before the
  // offset is applied: for 700, 700 * 779 / 800 = 681.6 gives x = 10 + 681 = 691, but y = 789 -
  // 681 = 108, since y runs downwards. Points outside the chart are held to 10 and 790.
  const Case cases[] = {
      {0, 0, {10, 789}},      {800, 800, {789, 10}},  {400, 400, {399, 400}},
      {700, 400, {691, 400}}, {100, 400, {107, 400}}, {400, 700, {399, 108}},
      {400, 100, {399, 692}}, {1, 799, {10, 11}},     {-5, 805, {10, 10}},
      {805, -5, {790, 790}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_pixel(chart, c.x, c.y), c.expected) << "logical (" << c.x << ", " << c.y << ")";
  }
}

namespace {

// The caller must pass a pixel on the canvas: nothing is checked here, and a negative x would turn
// into a huge offset.
std::array<std::uint8_t, 3> pixel_at(const Canvas& canvas, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = canvas.row(y) + std::size_t(x) * 3;
  return {p[0], p[1], p[2]};
}

Canvas background_canvas() {
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {800, 900}, kBackground.red, kBackground.green, kBackground.blue);
  return canvas;
}

}  // namespace

TEST(PutPixel, BlendsByTheIntegerLevelOfTheOpacity) {
  struct Case {
    double alpha;
    std::array<std::uint8_t, 3> expected;
  };
  // The opacity acts as a whole level out of 256. For red, 0.5 is level 128: 38 + 179 * 128 / 256
  // = 127, fraction dropped. 0.996 gives level 254 and 215, while 0.99609375 is exactly 255 / 256
  // and already paints the full colour. Opacities beyond either end act like the end, and NaN
  // paints nothing.
  const Case cases[] = {
      {0.5, {127, 78, 61}},         {0.99, {214, 118, 86}}, {0.996, {215, 118, 86}},
      {0.99609375, {217, 119, 87}}, {1.0, {217, 119, 87}},  {7.0, {217, 119, 87}},
      {0.004, {38, 38, 36}},        {0.0, {38, 38, 36}},    {-1.0, {38, 38, 36}},
      {std::nan(""), {38, 38, 36}},
  };
  for (const Case& c : cases) {
    // A fresh canvas for each case keeps one blend from becoming the background of the next.
    Canvas canvas = background_canvas();
    put_pixel(canvas, 5, 7, Colour{217, 119, 87, c.alpha});
    EXPECT_EQ(pixel_at(canvas, 5, 7), c.expected) << "alpha " << c.alpha;
  }
  // Blending towards a darker colour moves down by the same rule.
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {1, 1}, 217, 119, 87);
  put_pixel(canvas, 0, 0, Colour{38, 38, 36, 0.5});
  // The step is cut towards zero in this direction too: 217 - 89 = 128, where rounding down would
  // give 127.
  EXPECT_EQ(pixel_at(canvas, 0, 0), (std::array<std::uint8_t, 3>{128, 79, 62}));
}

TEST(PutPixel, DropsPixelsOffTheCanvas) {
  Canvas canvas = background_canvas();
  const std::vector<std::uint8_t> before(canvas.bytes().begin(), canvas.bytes().end());
  for (const PixelPoint p : {PixelPoint{800, 0}, PixelPoint{-1, 5}, PixelPoint{0, 900},
                             PixelPoint{INT32_MIN, INT32_MAX}}) {
    put_pixel(canvas, p.x, p.y, Colour{217, 119, 87, 1.0});
  }
  // The whole buffer is compared because a stray column can land inside it: x = 800 in row 0 has
  // the offset of the first pixel of row 1.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), canvas.bytes().begin()));
}

TEST(FillRect, PaintsTheHalfOpenRectangleClippedToTheCanvas) {
  struct Case {
    PixelPoint a, b;
    std::int32_t x0, y0, x1, y1;  // the pixels expected painted, half-open
  };
  const Case cases[] = {
      {{0, 800}, {800, 900}, 0, 800, 800, 900},
      {{800, 900}, {0, 800}, 0, 800, 800, 900},  // corners reversed
      {{30, 10}, {10, 30}, 10, 10, 30, 30},      // mixed corners
      {{-50, -50}, {3, 2}, 0, 0, 3, 2},          // clipped at the top left
      {{795, 895}, {INT32_MAX, INT32_MAX}, 795, 895, 800, 900},
      {{10, 10}, {10, 40}, 0, 0, 0, 0},     // no columns
      {{900, 10}, {1000, 20}, 0, 0, 0, 0},  // wholly off the canvas
  };
  for (const Case& c : cases) {
    Canvas canvas;
    fill_rect(canvas, c.a, c.b, 1, 2, 3);
    std::size_t painted = 0;
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        const auto expected =
            inside ? std::array<std::uint8_t, 3>{1, 2, 3} : std::array<std::uint8_t, 3>{0, 0, 0};
        if (pixel_at(canvas, x, y) != expected) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") for corners (" << c.a.x << ", "
                        << c.a.y << ") (" << c.b.x << ", " << c.b.y << ")";
          // One wrong pixel is enough; going on could report hundreds of thousands.
          return;
        }
        painted += inside;
      }
    }
    // Catches a mistaken table entry: expected pixels beyond the canvas would never be visited by
    // the loops.
    EXPECT_EQ(painted, std::size_t(c.x1 - c.x0) * std::size_t(c.y1 - c.y0));
  }
}

// A canvas's pixels start on a 2 MiB boundary, where a huge page can back
// them, copies included; a canvas made without a colour is black.
TEST(Canvas, PixelsStartOnA2MiBBoundary) {
  const Canvas black;
  EXPECT_TRUE(std::all_of(black.bytes().begin(), black.bytes().end(),
                          [](std::uint8_t b) { return b == 0; }));
  const Canvas filled(OpaqueColour{1, 2, 3});
  const Canvas copy = filled;
  for (const Canvas* canvas : {&black, &filled, &copy}) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(canvas->bytes().data()) % PageMemory::kHugePage,
              0u);
  }
  EXPECT_TRUE(std::equal(copy.bytes().begin(), copy.bytes().end(), filled.bytes().begin(),
                         filled.bytes().end()));
  // Byte 2397 is 799 * 3, the red of the last pixel in the last row, so the colour reached the
  // very end.
  EXPECT_EQ(copy.row(899)[2397], 1);
  EXPECT_EQ(copy.row(899)[2399], 3);
}

// Handing the pixels over moves the memory itself, not a copy; a canvas
// assigned to afterwards has pixels again.
TEST(Canvas, HandsItsPixelMemoryOver) {
  Canvas canvas(OpaqueColour{1, 2, 3});
  const std::uint8_t* const memory = canvas.bytes().data();
  ASSERT_TRUE(canvas.has_pixels());
  const PageMemory pixels = canvas.take_pixels();
  EXPECT_FALSE(canvas.has_pixels());
  EXPECT_EQ(pixels.data(), memory);
  EXPECT_GE(pixels.capacity(), kCanvasBytes);
  EXPECT_EQ(pixels.data()[kCanvasBytes - 1], 3);

  const Canvas black;
  canvas = black;
  ASSERT_TRUE(canvas.has_pixels());
  EXPECT_TRUE(std::equal(canvas.bytes().begin(), canvas.bytes().end(), black.bytes().begin(),
                         black.bytes().end()));
}

// Random paint lists, for comparing the painters in the tests and the
// fuzzer: the same generator and seed always give the same list.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "picture/graph_paint.h"
#include "picture/paint_list.h"
#include "picture/text.h"

// A random paint list: strokes of any width (none to very wide), discs of
// any radius, texts of digits in a few looks, and fills, anywhere on or off
// the canvas, with runs of one operation repeated (some hundreds long),
// crowds of discs and labels in turn at one place (the labels counting up,
// as the ids at one place of a crowded ring do) and operations passed over;
// then a few texts of other characters (one with a
// character the fonts may lack), as the verdict comes last. With `words_anywhere`, those
// texts may come anywhere too. Up to `most` operations are drawn, some of
// them repeated.
inline HeldPaintList random_paint_list(std::mt19937& random, const std::vector<TextLook>& looks,
                                       bool words_anywhere, int most = 400) {
  const auto below = [&random](int n) { return int(random() % std::uint32_t(n)); };
  const OpaqueColour palette[] = {kGrey, kOrange, kNearWhite, {10, 200, 30}, kBackground};
  const auto colour = [&] { return palette[below(5)]; };
  const auto point = [&]() -> PixelPoint {
    // Mostly on the canvas, sometimes well off it.
    if (below(8) == 0) return {below(3000) - 1100, below(3000) - 1100};
    return {below(900) - 50, below(1000) - 50};
  };
  const std::uint32_t widths[] = {0, 1, 2, 4, 5, 9, 16, 40, 80};
  const std::int32_t radii[] = {-3, 0, 1, 5, 30, 31, 90, 420};
  const char* const numbers[] = {"7", "12", "404", "18446744073709551615", ""};
  const char* const words[] = {"x1", "Loop (1, 2) is a cycle", "\xE4\xB8\xAD"};
  const auto look = [&]() -> const TextLook& {
    return looks[std::size_t(below(int(looks.size())))];
  };
  HeldPaintList list;
  const int count = 1 + below(most);
  for (int i = 0; i < count; ++i) {
    if (below(10) == 0) {
      // A crowd: its labels share their leading digits, and their last
      // digits come back every ten. Now and then it moves on by a pixel or
      // its discs change colour, as where the cycle passes.
      PixelPoint at = point();
      const std::int32_t radius = radii[below(8)];
      const OpaqueColour disc_colours[] = {colour(), colour()};
      const TextLook& label_look = look();
      std::uint64_t id = random() % 100000;
      for (int n = 2 + below(80); n > 0; --n, ++id) {
        if (below(16) == 0) ++(below(2) == 0 ? at.x : at.y);
        list.add(PaintOp::of(DiscOp{at, radius, disc_colours[below(6) == 0], true}));
        list.add(PaintOp::of(TextOp::held({at.x - 10, at.y - 10}, std::to_string(id), label_look)));
      }
      continue;
    }
    PaintOp op;
    switch (below(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        op = PaintOp::of(StrokeOp{point(), point(), widths[below(9)], colour()});
        break;
      case 4:
      case 5:
        // Now and then said to be labelled by whatever comes next.
        op = PaintOp::of(DiscOp{point(), radii[below(8)], colour(), below(4) == 0});
        break;
      case 6:
      case 7:
        op = PaintOp::of(TextOp::held(
            point(), words_anywhere && below(4) == 0 ? words[below(3)] : numbers[below(5)],
            look()));
        break;
      case 8: {
        const PixelPoint a = point();
        op = PaintOp::of(FillOp{Pane{a.x, a.y, a.x + below(300), a.y + below(200)}, colour()});
        break;
      }
      default:
        op = PaintOp::nothing();
    }
    // Crowded pictures repeat the same shape at the same place; a long run
    // blends its edge pixels until they stop changing.
    int copies = 1;
    if (below(6) == 0) {
      copies = 1 + below(12);
    } else if (below(30) == 0) {
      copies = 40 + below(400);
    }
    for (; copies > 0; --copies) list.add(op);
  }
  for (int i = below(3); i > 0; --i)
    list.add(PaintOp::of(TextOp::held(point(), words[below(3)], look())));
  return list;
}

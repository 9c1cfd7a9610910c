// Random paint lists, for comparing the painters in the tests and the
// fuzzer: the same generator, scope and seed always give the same list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "picture/graph_paint.h"
#include "picture/paint_list.h"
#include "picture/text.h"

// Where a random list's shapes lie and how large and many they may be. The
// default is the whole canvas, as the tests draw it; the fuzzer draws many
// small lists in a corner of it, each quick to paint twice.
struct RandomListScope {
  int most = 400;  // operations drawn, some of them repeated and crowds aside
  // Where points (ends, centres, corners) mostly fall; now and then they
  // fall well off the canvas.
  Pane area{-50, -50, kCanvasWidth + 50, kCanvasHeight + 50};
  int far_one_in = 8;                   // one point in this many falls off the canvas
  std::uint32_t widest = 80;            // stroke width
  std::int32_t largest = 420;           // disc radius
  std::int32_t largest_fill = 300;      // side of a fill
  int longest_run = 440;                // copies of one operation in a row
  int largest_crowd = 81;               // nodes at one place
  std::int32_t largest_in_crowd = 420;  // disc radius there
};

// Colours for random lists: mostly a few shared ones, so that pixels often
// hold the colour painted on them (as the marks of the visible-only painter
// count on) and labels share the colour of discs, now and then any red,
// green and blue.
inline OpaqueColour random_colour(std::mt19937& random) {
  constexpr OpaqueColour kShared[] = {kGrey, kOrange, kNearWhite, {10, 200, 30}, kBackground};
  if (random() % 4 != 0) return kShared[random() % 5];
  const std::uint32_t bits = random();
  return OpaqueColour{std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16)};
}

// A random paint list: strokes of any width (none to very wide), discs of
// any radius, texts of digits in a few looks, and fills, anywhere on or off
// the canvas, with runs of one operation repeated (some hundreds long),
// crowds of discs and labels in turn at one place (the labels counting up,
// as the ids at one place of a crowded ring do, now and then a line drawn
// across them between two labels) and operations passed over; then a few
// texts of other characters (one with a character the fonts may lack), as
// the verdict comes last. With `words_anywhere`, those texts may come
// anywhere too. Up to `scope.most` operations are drawn, some of them
// repeated.
inline HeldPaintList random_paint_list(std::mt19937& random, const std::vector<TextLook>& looks,
                                       bool words_anywhere, const RandomListScope& scope) {
  const auto below = [&random](int n) { return int(random() % std::uint32_t(n)); };
  const auto colour = [&] { return random_colour(random); };
  const auto point = [&]() -> PixelPoint {
    // Mostly in the area, sometimes well off the canvas.
    if (below(scope.far_one_in) == 0) return {below(3000) - 1100, below(3000) - 1100};
    return {scope.area.x0 + below(scope.area.x1 - scope.area.x0),
            scope.area.y0 + below(scope.area.y1 - scope.area.y0)};
  };
  const std::uint32_t all_widths[] = {0, 1, 2, 4, 5, 9, 16, 40, 80};
  std::vector<std::uint32_t> widths;
  for (const std::uint32_t w : all_widths) {
    if (w <= scope.widest) widths.push_back(w);
  }
  const std::int32_t all_radii[] = {-3, 0, 1, 5, 30, 31, 90, 420};
  std::vector<std::int32_t> radii;
  for (const std::int32_t r : all_radii) {
    if (r <= scope.largest) radii.push_back(r);
  }
  const auto width = [&] { return widths[std::size_t(below(int(widths.size())))]; };
  const auto radius = [&] { return radii[std::size_t(below(int(radii.size())))]; };
  const char* const numbers[] = {"7", "12", "404", "18446744073709551615", ""};
  const char* const words[] = {"x1", "Loop (1, 2) is a cycle", "\xE4\xB8\xAD"};
  const auto look = [&]() -> const TextLook& {
    return looks[std::size_t(below(int(looks.size())))];
  };
  HeldPaintList list;
  const int count = 1 + below(scope.most);
  for (int i = 0; i < count; ++i) {
    if (below(10) == 0) {
      // A crowd: its labels share their leading digits, and their last
      // digits come back every ten. Now and then it moves on by a pixel or
      // its discs change colour, as where the cycle passes, or a line
      // crosses it between two labels, over pixels they share.
      PixelPoint at = point();
      std::int32_t r = radius();
      while (r > scope.largest_in_crowd) r = radius();
      const OpaqueColour disc_colours[] = {colour(), colour()};
      const TextLook& label_look = look();
      std::uint64_t id = random() % 100000;
      for (int n = 2 + below(scope.largest_crowd - 1); n > 0; --n, ++id) {
        if (below(16) == 0) ++(below(2) == 0 ? at.x : at.y);
        list.add(PaintOp::of(DiscOp{at, r, disc_colours[below(6) == 0], true}));
        list.add(PaintOp::of(TextOp::held({at.x - 10, at.y - 10}, std::to_string(id), label_look)));
        if (below(12) == 0) {
          const PixelPoint from{at.x - 30 + below(61), at.y - 30 + below(61)};
          list.add(PaintOp::of(StrokeOp{
              from, {2 * at.x - from.x, 2 * at.y - from.y + below(9)}, width(), colour()}));
        }
      }
      continue;
    }
    PaintOp op;
    switch (below(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        op = PaintOp::of(StrokeOp{point(), point(), width(), colour()});
        break;
      case 4:
      case 5:
        // Now and then said to be labelled by whatever comes next.
        op = PaintOp::of(DiscOp{point(), radius(), colour(), below(4) == 0});
        break;
      case 6:
      case 7:
        op = PaintOp::of(TextOp::held(
            point(), words_anywhere && below(4) == 0 ? words[below(3)] : numbers[below(5)],
            look()));
        break;
      case 8: {
        const PixelPoint a = point();
        op = PaintOp::of(FillOp{Pane{a.x, a.y, a.x + below(scope.largest_fill),
                                     a.y + below(scope.largest_fill * 2 / 3)},
                                colour()});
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
      copies = std::min(40, scope.longest_run) + below(std::max(1, scope.longest_run - 39));
    }
    for (; copies > 0; --copies) list.add(op);
  }
  for (int i = below(3); i > 0; --i)
    list.add(PaintOp::of(TextOp::held(point(), words[below(3)], look())));
  return list;
}

inline HeldPaintList random_paint_list(std::mt19937& random, const std::vector<TextLook>& looks,
                                       bool words_anywhere) {
  return random_paint_list(random, looks, words_anywhere, RandomListScope{});
}

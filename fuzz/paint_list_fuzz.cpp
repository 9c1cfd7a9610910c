// Fuzzes the visible-only painter against the plain one: a list of strokes,
// discs, texts of digits and fills (any ends, widths, radii and colours, on
// or off the canvas, runs of one operation repeated, operations passed over,
// and texts of other characters at the end, as the verdict comes), painted
// both ways. The input either spells the list out, so that the fuzzer's
// guidance reaches the painters' branches, or seeds the tests' generator of
// random lists, whose crowded pictures hide shapes in every way. Besides
// memory and undefined-behaviour faults it stops when the two pictures
// differ in any byte.
//
// Lists are small and mostly lie in a small square somewhere on the canvas
// (or over its edge), so that many are painted a second: the two canvases
// are made once, and after each list only the rows it can reach are
// compared and painted back to the background.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "picture/canvas.h"
#include "picture/paint_list.h"
#include "picture/text.h"
#include "picture/visible/random_paint_list.h"
#include "picture/visible/visible_painter.h"

namespace {

// The most operations one input spells out, their copies aside.
constexpr std::size_t kMostSpeltOut = 24;

constexpr std::int32_t kEdgeValues[] = {
    std::numeric_limits<std::int32_t>::min(), -70, -1, 0, 1, 399, 799, 800, 899, 900,
    std::numeric_limits<std::int32_t>::max()};

std::int32_t coordinate(FuzzedDataProvider& input, std::int32_t near) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input.PickValueInArray(kEdgeValues);
    case 1:
      return input.ConsumeIntegralInRange<std::int32_t>(-100, 1000);
    default:
      // Near the list's anchor, so that shapes meet and stay small.
      return near + input.ConsumeIntegralInRange<std::int32_t>(-64, 64);
  }
}

PixelPoint point(FuzzedDataProvider& input, PixelPoint anchor) {
  const std::int32_t x = coordinate(input, anchor.x);
  return PixelPoint{x, coordinate(input, anchor.y)};
}

// A few colours, so that pixels often hold the colour painted on them, or
// any other.
OpaqueColour colour(FuzzedDataProvider& input) {
  constexpr OpaqueColour kColours[] = {
      {72, 72, 68}, {217, 119, 87}, {250, 249, 245}, {38, 38, 36}, {0, 0, 0}};
  if (input.ConsumeBool()) return input.PickValueInArray(kColours);
  const auto channel = [&input] { return input.ConsumeIntegral<std::uint8_t>(); };
  const std::uint8_t red = channel();
  const std::uint8_t green = channel();
  return OpaqueColour{red, green, channel()};
}

// Looked up before the first input, so that the fonts' lasting state is not
// taken for a leak of one input, and made once.
const std::vector<TextLook>* looks = nullptr;
Canvas* blank = nullptr;
Canvas* in_order = nullptr;
Canvas* visible = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  looks = new std::vector<TextLook>{
      TextLook(FontRequest("sans-serif", 40.0, FaceStyle::kBold), {250, 249, 245}),
      TextLook(FontRequest("sans-serif", 90.0, FaceStyle::kNormal), {217, 119, 87}),
      // The colour of the generator's grey discs and lines.
      TextLook(FontRequest("sans-serif", 17.0, FaceStyle::kNormal), {72, 72, 68})};
  blank = new Canvas({38, 38, 36});
  in_order = new Canvas(*blank);
  visible = new Canvas(*blank);
  for (const TextLook& look : *looks)
    static_cast<void>(render_text(*in_order, "0123456789", look, 0, 0));
  *in_order = *blank;
  return 0;
}

namespace {

// About how many pixels painting `op` once touches, on the canvas or off.
double pixels(const PaintOp& op) {
  const auto side = [](std::int64_t a, std::int64_t b) {
    return double(std::min<std::int64_t>(std::abs(a - b), 1000));
  };
  switch (op.kind) {
    case PaintOp::Kind::kStroke: {
      const double width = std::min<double>(op.stroke.width, 1000.0) + 2.0;
      return (side(op.stroke.a.x, op.stroke.b.x) + side(op.stroke.a.y, op.stroke.b.y) + width) *
             width;
    }
    case PaintOp::Kind::kDisc: {
      const double r = std::min<double>(std::max(op.disc.radius, 0), 1000.0) + 2.0;
      return 4.0 * r * r;
    }
    case PaintOp::Kind::kText:
      return op.text.look().font.size * op.text.look().font.size * double(op.text.text().size());
    case PaintOp::Kind::kFill:
      return side(op.fill.pane.x0, op.fill.pane.x1) * side(op.fill.pane.y0, op.fill.pane.y1);
    case PaintOp::Kind::kNothing:
      break;
  }
  return 0.0;
}

// The pixels that one list spelt out may paint, each time painted counted.
constexpr double kMostPixels = 4e5;

// The list spelt out by the input, around a place it names.
HeldPaintList spelt_out(FuzzedDataProvider& input) {
  HeldPaintList list;
  const char* const numbers[] = {"0", "7", "12", "404", "18446744073709551615", ""};
  const char* const words[] = {"Loop (1, 2) is a cycle", "x", "\xE4\xB8\xAD"};
  const PixelPoint anchor{input.ConsumeIntegralInRange<std::int32_t>(-80, 880),
                          input.ConsumeIntegralInRange<std::int32_t>(-80, 980)};
  const auto look = [&]() -> const TextLook& {
    return (*looks)[input.ConsumeIntegralInRange<std::size_t>(0, looks->size() - 1)];
  };
  std::size_t spelt = 0;
  double painted = 0.0;
  while (input.remaining_bytes() > 0 && spelt++ < kMostSpeltOut && painted < kMostPixels) {
    PaintOp op;
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        const PixelPoint a = point(input, anchor);
        const PixelPoint b = point(input, anchor);
        const std::uint32_t width = input.ConsumeBool()
                                        ? input.ConsumeIntegralInRange<std::uint32_t>(0, 12)
                                        : input.ConsumeIntegralInRange<std::uint32_t>(0, 120);
        op = PaintOp::of(StrokeOp{a, b, width, colour(input)});
        break;
      }
      case 1: {
        const PixelPoint centre = point(input, anchor);
        const std::int32_t radius = input.ConsumeBool() ? input.ConsumeIntegralInRange(-5, 40)
                                                        : input.ConsumeIntegralInRange(-5, 500);
        op = PaintOp::of(DiscOp{centre, radius, colour(input), input.ConsumeBool()});
        break;
      }
      case 2: {
        const PixelPoint at = point(input, anchor);
        const char* const text = input.PickValueInArray(numbers);
        op = PaintOp::of(TextOp::held(at, text, look()));
        break;
      }
      case 3: {
        const PixelPoint a = point(input, anchor);
        const PixelPoint b = point(input, anchor);
        op = PaintOp::of(FillOp{Pane{a.x, a.y, b.x, b.y}, colour(input)});
        break;
      }
      default:
        break;  // passed over
    }
    // Mostly a few copies, now and then a long run of a small shape, whose
    // edge pixels blend until they stop changing.
    int copies = input.ConsumeIntegralInRange(1, 4);
    if (copies == 4 && input.ConsumeBool() && pixels(op) < 5000.0) {
      copies = input.ConsumeIntegralInRange(5, 300);
    }
    painted += pixels(op) * copies;
    for (; copies > 0; --copies) list.add(op);
  }
  for (int i = input.ConsumeIntegralInRange(0, 2); i > 0; --i) {
    const PixelPoint at = point(input, anchor);
    list.add(PaintOp::of(TextOp::held(at, input.PickValueInArray(words), look())));
  }
  return list;
}

// A random list of the tests' generator: most lie in a square of 24 to 320
// pixels anywhere on the canvas or over its edge, one in eight over the
// whole canvas with fewer operations.
HeldPaintList random_list(std::uint32_t seed, bool words_anywhere) {
  std::mt19937 random(seed);
  const auto below = [&random](int n) { return int(random() % std::uint32_t(n)); };
  RandomListScope scope;
  const std::int32_t sides[] = {24, 60, 140, 320};
  const bool whole = below(8) == 0;
  const std::int32_t side = whole ? kCanvasWidth + 100 : sides[below(4)];
  const std::int32_t x0 = below(kCanvasWidth + 100) - 50 - side / 2;
  const std::int32_t y0 = below(kCanvasHeight + 100) - 50 - side / 2;
  scope.area = whole ? RandomListScope{}.area : Pane{x0, y0, x0 + side, y0 + side};
  scope.far_one_in = 32;
  scope.widest = side >= 140 ? 80 : 16;
  scope.largest = side >= 320 ? 420 : side >= 140 ? 90 : 31;
  scope.largest_fill = std::min(side, 300);
  scope.largest_in_crowd = side >= 140 ? 30 : 5;
  // Crowded from 16 discs at one place; many copies of a large shape
  // would take long to paint.
  scope.most = whole ? 6 : 8;
  scope.longest_run = whole ? 60 : side >= 140 ? 150 : 300;
  scope.largest_crowd = whole ? 20 : 26;
  return random_paint_list(random, *looks, words_anywhere, scope);
}

// The rows that painting `list` may change, as [first, end), with a margin.
struct Rows {
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = std::numeric_limits<std::int64_t>::min();
  void add(std::int64_t a, std::int64_t b, std::int64_t margin) {
    first = std::min({first, a - margin, b - margin});
    end = std::max({end, a + margin + 1, b + margin + 1});
  }
};

Rows reached_rows(const PaintList& list) {
  Rows rows;
  PaintOp op;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.op(i, op);
    switch (op.kind) {
      case PaintOp::Kind::kNothing:
        break;
      case PaintOp::Kind::kStroke:
        rows.add(op.stroke.a.y, op.stroke.b.y, std::int64_t{op.stroke.width} / 2 + 3);
        break;
      case PaintOp::Kind::kDisc:
        rows.add(op.disc.centre.y, op.disc.centre.y, std::max<std::int64_t>(op.disc.radius, 0) + 3);
        break;
      case PaintOp::Kind::kText: {
        const auto size = std::int64_t(op.text.look().font.size);
        rows.add(std::int64_t{op.text.at().y} - size, std::int64_t{op.text.at().y} + 2 * size, 3);
        break;
      }
      case PaintOp::Kind::kFill:
        rows.add(op.fill.pane.y0, op.fill.pane.y1, 1);
        break;
    }
  }
  return rows;
}

const std::uint8_t* row_bytes(const Canvas& canvas, std::int64_t y) {
  return canvas.row(std::int32_t(y));
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  HeldPaintList list;
  if (input.ConsumeBool()) {
    list = spelt_out(input);
  } else {
    const auto seed = input.ConsumeIntegral<std::uint32_t>();
    list = random_list(seed, input.ConsumeBool());
  }
  // Most lists keep every run that shows; the others remake shapes, which
  // costs more: each time the painting starts marking the colours of the
  // canvas, it makes a megabyte of marks anew.
  const std::size_t budgets[] = {kKeptRunBudget, kKeptRunBudget, kKeptRunBudget, 200, 0};
  const std::size_t budget = input.PickValueInArray(budgets);

  const bool plain_drew = paint_in_order(*in_order, list).has_value();
  const bool visible_drew = paint_visible(*visible, list, nullptr, nullptr, budget).has_value();

  // The rows the list can reach, and one more on each side: those must
  // still be the background, or the bound is wrong and rows beyond it may
  // have changed unseen.
  const Rows rows = reached_rows(list);
  const std::int64_t first = std::clamp<std::int64_t>(rows.first - 1, 0, kCanvasHeight);
  const std::int64_t end = std::clamp<std::int64_t>(rows.end + 1, first, kCanvasHeight);
  const std::size_t row_size = std::size_t{kCanvasWidth} * 3;
  const std::size_t bytes = std::size_t(end - first) * row_size;
  if (first < end) {
    if (std::memcmp(row_bytes(*in_order, first), row_bytes(*visible, first), bytes) != 0 ||
        plain_drew != visible_drew) {
      fail("the visible-only painter differs from the plain one");
    }
    for (const std::int64_t y : {first, end - 1}) {
      if ((y == first && y != 0) || (y == end - 1 && end != kCanvasHeight)) {
        if (std::memcmp(row_bytes(*in_order, y), row_bytes(*blank, y), row_size) != 0 ||
            std::memcmp(row_bytes(*visible, y), row_bytes(*blank, y), row_size) != 0) {
          fail("a list painted past the rows the fuzzer bounds it by");
        }
      }
    }
    // Back to the background for the next input.
    std::memcpy(in_order->row(std::int32_t(first)), row_bytes(*blank, first), bytes);
    std::memcpy(visible->row(std::int32_t(first)), row_bytes(*blank, first), bytes);
  } else if (plain_drew != visible_drew) {
    fail("the visible-only painter differs from the plain one");
  }
  return 0;
}

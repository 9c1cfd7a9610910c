// Fuzzes the visible-only painter against the plain one: a list of strokes,
// discs, texts of digits and fills (any ends, widths, radii and colours, on
// or off the canvas, runs of one operation repeated, operations passed over,
// and texts of other characters at the end, as the verdict comes), painted
// both ways. The input either spells the list out, so that the fuzzer's
// guidance reaches the painters' branches, or seeds the tests' generator of
// random lists, whose crowded pictures hide shapes in every way. Besides
// memory and undefined-behaviour faults it stops when the two pictures
// differ in any byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "picture/canvas.h"
#include "picture/paint_list.h"
#include "picture/text.h"
#include "picture/visible/random_paint_list.h"
#include "picture/visible/visible_painter.h"

namespace {

constexpr std::int32_t kSpecial[] = {
    std::numeric_limits<std::int32_t>::min(), -70, -1, 0, 1, 399, 799, 800, 899, 900,
    std::numeric_limits<std::int32_t>::max()};

std::int32_t coordinate(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.PickValueInArray(kSpecial);
  return input.ConsumeIntegralInRange<std::int32_t>(-100, 1000);
}

PixelPoint point(FuzzedDataProvider& input) {
  const std::int32_t x = coordinate(input);
  return PixelPoint{x, coordinate(input)};
}

OpaqueColour colour(FuzzedDataProvider& input) {
  // A few colours, so that pixels often hold the colour painted on them.
  constexpr OpaqueColour kColours[] = {{72, 72, 68},
                                 {217, 119, 87},
                                 {250, 249, 245},
                                 {38, 38, 36},
                                 {0, 0, 0}};
  return input.PickValueInArray(kColours);
}

// Looked up before the first input, so that the fonts' lasting state is not
// taken for a leak of one input.
const std::vector<TextLook>* looks = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  looks = new std::vector<TextLook>{
      TextLook(FontRequest("sans-serif", 40.0, FaceStyle::kBold), {250, 249, 245}),
      TextLook(FontRequest("sans-serif", 90.0, FaceStyle::kNormal), {217, 119, 87})};
  Canvas warm;
  for (const TextLook& look : *looks)
    static_cast<void>(render_text(warm, "0123456789", look, 0, 0));
  return 0;
}

namespace {

// The list spelt out by the input.
HeldPaintList spelt_out(FuzzedDataProvider& input) {
  HeldPaintList list;
  const char* const numbers[] = {"0", "7", "12", "404", "18446744073709551615", ""};
  const char* const words[] = {"Loop (1, 2) is a cycle", "x", "\xE4\xB8\xAD"};
  while (input.remaining_bytes() > 0 && list.size() < 300) {
    PaintOp op;
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0:
        op = PaintOp::of(StrokeOp{point(input), point(input),
                                  input.ConsumeIntegralInRange<std::uint32_t>(0, 120),
                                  colour(input)});
        break;
      case 1:
        op =
            PaintOp::of(DiscOp{point(input), input.ConsumeIntegralInRange(-5, 500), colour(input)});
        break;
      case 2:
        op = PaintOp::of(TextOp::held(point(input), input.PickValueInArray(numbers),
                                      (*looks)[input.ConsumeIntegralInRange<std::size_t>(0, 1)]));
        break;
      case 3: {
        const PixelPoint a = point(input);
        const PixelPoint b = point(input);
        op = PaintOp::of(FillOp{Pane{a.x, a.y, b.x, b.y}, colour(input)});
        break;
      }
      default:
        break;  // passed over
    }
    for (int r = input.ConsumeIntegralInRange(1, 4); r > 0; --r) list.add(op);
  }
  for (int i = input.ConsumeIntegralInRange(0, 2); i > 0; --i) {
    list.add(PaintOp::of(TextOp::held(point(input), input.PickValueInArray(words),
                                      (*looks)[input.ConsumeIntegralInRange<std::size_t>(0, 1)])));
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  HeldPaintList list;
  if (input.ConsumeBool()) {
    list = spelt_out(input);
  } else {
    std::mt19937 random(input.ConsumeIntegral<std::uint32_t>());
    list = random_paint_list(random, *looks, input.ConsumeBool(), 60);
  }

  Canvas in_order({38, 38, 36});
  Canvas visible({38, 38, 36});
  const bool plain_drew = paint_in_order(in_order, list).has_value();
  const bool visible_drew =
      paint_visible(visible, list, nullptr, nullptr, input.ConsumeBool() ? kKeptRunBudget : 200).has_value();
  if (plain_drew != visible_drew ||
      !std::equal(in_order.bytes().begin(), in_order.bytes().end(), visible.bytes().begin())) {
    std::fprintf(stderr, "broken promise: the visible-only painter differs from the plain one\n");
    std::abort();
  }
  return 0;
}

// Fuzzes strokes and discs: arbitrary stroke ends and widths, disc centres
// and radii, each field drawn either from the input or, on the input's
// choice, from the 32-bit extremes and the canvas's edges, painted on one
// canvas. Besides memory and undefined-behaviour faults (and the hang of a
// shape whose cost grows with its size rather than the canvas's) it stops on
// a broken promise: a span off the canvas, empty or of no coverage; a stroke
// pixel outside its outline, or spans that depend on which end comes first;
// a disc pixel farther than radius + 1 from its centre.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/shapes.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kSpecial[] = {kMin, kMin + 1, -(1 << 30), -901, -1,  0,
                                     1,    399,      400,        799,  800, 899,
                                     900,  1 << 30,  kMax - 1,   kMax};

std::int32_t coordinate(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.PickValueInArray(kSpecial);
  return input.ConsumeIntegral<std::int32_t>();
}

PixelPoint point(FuzzedDataProvider& input) {
  const std::int32_t x = coordinate(input);
  return PixelPoint{x, coordinate(input)};
}

void require_on_canvas(std::span<const Span> spans) {
  for (const Span& s : spans) {
    require(s.y >= 0 && s.y < kCanvasHeight, "a span's row is on the canvas");
    require(s.len > 0 && s.x >= 0 && s.x <= kCanvasWidth - s.len,
            "a span's columns are on the canvas");
    require(s.coverage > 0.0 && s.coverage <= 1.0, "a span's coverage lies in (0, 1]");
  }
}

bool same_spans(std::span<const Span> a, std::span<const Span> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Span& p, const Span& q) {
    return p.y == q.y && p.x == q.x && p.len == q.len && p.coverage == q.coverage;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Canvas canvas;
  static ShapeRasteriser shapes;
  FuzzedDataProvider input(data, size);
  const PixelPoint a = point(input);
  const PixelPoint b = point(input);
  const auto width = input.ConsumeBool() ? std::uint32_t(input.PickValueInArray(kSpecial))
                                         : input.ConsumeIntegral<std::uint32_t>();
  const PixelPoint centre = point(input);
  const std::int32_t radius = coordinate(input);
  const OpaqueColour colour{input.ConsumeIntegral<std::uint8_t>(),
                            input.ConsumeIntegral<std::uint8_t>(),
                            input.ConsumeIntegral<std::uint8_t>()};

  const auto outline = stroke_outline(a, b, width);
  require(outline.has_value() == !(a == b), "a stroke has an outline unless its ends meet");
  const auto spans = shapes.stroke(a, b, width);
  const std::vector<Span> forward(spans.begin(), spans.end());  // the next call reuses them
  require_on_canvas(forward);
  require(same_spans(forward, shapes.stroke(b, a, width)), "a stroke's spans ignore its direction");
  if (outline) {
    std::int64_t x0 = kMax, x1 = kMin, y0 = kMax, y1 = kMin;
    for (const PixelPoint& p : *outline) {
      x0 = std::min<std::int64_t>(x0, p.x);
      x1 = std::max<std::int64_t>(x1, p.x);
      y0 = std::min<std::int64_t>(y0, p.y);
      y1 = std::max<std::int64_t>(y1, p.y);
    }
    for (const Span& s : forward) {
      require(s.x >= x0 && s.x + s.len <= x1 && s.y >= y0 && s.y < y1,
              "a stroke covers only pixels inside its outline");
    }
  } else {
    require(forward.empty(), "a stroke without an outline covers nothing");
  }

  const double reach = double(std::max(radius, 0)) + 1.0;
  for (const Span& s : shapes.disc(centre, radius)) {
    require_on_canvas(std::span(&s, 1));
    const double dy = double(s.y) - centre.y;
    for (const double x : {double(s.x), double(s.x) + s.len - 1}) {
      const double dx = x - centre.x;
      require(std::sqrt(dx * dx + dy * dy) <= reach, "a disc covers nothing beyond radius + 1");
    }
  }

  stroke_line(canvas, a, b, colour, width);
  fill_disc(canvas, centre, radius, colour);
  return 0;
}

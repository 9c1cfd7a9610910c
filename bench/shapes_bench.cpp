// Costs of the two figures: strokes of width 4 along random chords of the
// node circle (where the program draws its connections), and discs of radius
// 30 at random centres, each turned into coverage spans by ShapeRasteriser
// and, in the blend cases, blended onto a canvas with blend_spans. The
// rasterise-only cases show what the spans cost without the pixel writes.
//
// items/s counts shapes; pixels/s counts the pixels of the spans (the sum of
// their lengths), whatever their coverage.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "picture/canvas.h"
#include "picture/shapes.h"

namespace {

constexpr std::size_t kShapes = 10'000;
constexpr std::uint32_t kStrokeWidth = 4;  // the width of the grey connections
constexpr std::int32_t kRadius = 30;       // the radius of the node discs
constexpr OpaqueColour kGrey{72, 72, 68};
constexpr std::uint64_t kSeed = 20240601;

// Chords between two random points of the circle the nodes sit on: logical
// radius 300 around (400, 400), mapped into the chart as the program maps it
// (about 292 pixels around pixel (399, 400)). Chords whose ends fall on one
// pixel are drawn again, so every chord has a stroke.
std::vector<std::pair<PixelPoint, PixelPoint>> random_chords() {
  const Chart chart = make_chart(kUpperPane);
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
  const auto on_circle = [&] {
    const double t = angle(random);
    return to_pixel(chart, 400.0 + 300.0 * std::cos(t), 400.0 + 300.0 * std::sin(t));
  };
  std::vector<std::pair<PixelPoint, PixelPoint>> chords;
  chords.reserve(kShapes);
  while (chords.size() < kShapes) {
    const PixelPoint a = on_circle();
    const PixelPoint b = on_circle();
    if (a != b) chords.emplace_back(a, b);
  }
  return chords;
}

// Disc centres anywhere on the canvas; discs near an edge are clipped.
std::vector<PixelPoint> random_centres() {
  std::mt19937_64 random(kSeed);
  std::uniform_int_distribution<std::int32_t> x(0, kCanvasWidth - 1);
  std::uniform_int_distribution<std::int32_t> y(0, kCanvasHeight - 1);
  std::vector<PixelPoint> centres(kShapes);
  for (PixelPoint& c : centres) c = PixelPoint{x(random), y(random)};
  return centres;
}

std::int64_t pixels_of(std::span<const Span> spans) {
  std::int64_t pixels = 0;
  for (const Span& s : spans) pixels += s.len;
  return pixels;
}

// Sets items/s, pixels/s and the mean pixels per shape from the pixels of one
// pass over the shapes.
void report(benchmark::State& state, std::int64_t pixels_per_pass) {
  if (pixels_per_pass == 0) {
    state.SkipWithError("the shapes gave no spans");
    return;
  }
  const double passes = double(state.iterations());
  state.SetItemsProcessed(state.iterations() * std::int64_t(kShapes));
  state.counters["pixels"] =
      benchmark::Counter(passes * double(pixels_per_pass), benchmark::Counter::kIsRate);
  state.counters["pixels_per_shape"] = double(pixels_per_pass) / double(kShapes);
}

void BM_StrokeChords_Blend(benchmark::State& state) {
  const auto chords = random_chords();
  Canvas canvas;
  ShapeRasteriser shapes;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const auto& [a, b] : chords) {
      const auto spans = shapes.stroke(a, b, kStrokeWidth);
      pixels += pixels_of(spans);
      blend_spans(canvas, spans, kGrey);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(canvas.bytes().data());
  report(state, pixels);
}
BENCHMARK(BM_StrokeChords_Blend)->Unit(benchmark::kMillisecond);

void BM_StrokeChords_RasteriseOnly(benchmark::State& state) {
  const auto chords = random_chords();
  ShapeRasteriser shapes;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const auto& [a, b] : chords) {
      const auto spans = shapes.stroke(a, b, kStrokeWidth);
      benchmark::DoNotOptimize(spans.data());
      pixels += pixels_of(spans);
    }
    benchmark::DoNotOptimize(pixels);
  }
  report(state, pixels);
}
BENCHMARK(BM_StrokeChords_RasteriseOnly)->Unit(benchmark::kMillisecond);

// One rasteriser for all discs, as in the program: the span pattern of radius
// 30 is worked out on the first disc and reused after.
void BM_Discs_Blend(benchmark::State& state) {
  const auto centres = random_centres();
  Canvas canvas;
  ShapeRasteriser shapes;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const PixelPoint c : centres) {
      const auto spans = shapes.disc(c, kRadius);
      pixels += pixels_of(spans);
      blend_spans(canvas, spans, kGrey);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(canvas.bytes().data());
  report(state, pixels);
}
BENCHMARK(BM_Discs_Blend)->Unit(benchmark::kMillisecond);

void BM_Discs_RasteriseOnly(benchmark::State& state) {
  const auto centres = random_centres();
  ShapeRasteriser shapes;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const PixelPoint c : centres) {
      const auto spans = shapes.disc(c, kRadius);
      benchmark::DoNotOptimize(spans.data());
      pixels += pixels_of(spans);
    }
    benchmark::DoNotOptimize(pixels);
  }
  report(state, pixels);
}
BENCHMARK(BM_Discs_RasteriseOnly)->Unit(benchmark::kMillisecond);

// What a run pays once for its discs: a fresh rasteriser working out the span
// pattern of radius 30 for its first disc.
void BM_DiscPattern_FirstDisc(benchmark::State& state) {
  for (auto _ : state) {
    ShapeRasteriser shapes;
    const auto spans = shapes.disc(PixelPoint{400, 400}, kRadius);
    benchmark::DoNotOptimize(spans.data());
  }
}
BENCHMARK(BM_DiscPattern_FirstDisc)->Unit(benchmark::kMicrosecond);

}  // namespace

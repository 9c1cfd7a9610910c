// Costs of text: the fixed cost of a run (fontconfig initialisation, face
// resolution and loading) and the cost per glyph of measuring and drawing.
// Faces come from the machine's own fontconfig configuration, as in the
// program.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

#include "picture/canvas.h"
#include "picture/fontconfig_freetype.h"
#include "picture/fonts.h"
#include "picture/text.h"

namespace {

const std::string kVerdict = "Loop (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1) is a cycle";
const std::string kLabel = "1234";

// Glyphs drawn for a text: every character of these texts has a glyph.
std::int64_t glyph_count(const std::string& text) { return std::int64_t(text.size()); }

// What a run pays once: loading the system's configuration (what FcInit does
// on the first call), then resolving and loading the two faces the picture
// uses.
void BM_FixedCost_InitResolveLoad(benchmark::State& state) {
  for (auto _ : state) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    {
      FontSystem system(std::make_unique<FontconfigFreeTypeBackend>(config));
      const FontRequest normal(system, "sans-serif", 30, FaceStyle::kNormal);
      const FontRequest bold(system, "sans-serif", 40, FaceStyle::kBold);
      if (!normal.face || !bold.face) state.SkipWithError("no face for sans-serif");
      benchmark::DoNotOptimize(normal.face.has_value());
    }
    FcConfigDestroy(config);
  }
}
BENCHMARK(BM_FixedCost_InitResolveLoad)->Unit(benchmark::kMillisecond);

// Resolution and loading alone, on a configuration already loaded: the
// families bound to Arial, listing, matching, reading the file, FreeType's
// face and the kern table. Each iteration is a fresh system, so nothing is
// remembered between them.
void BM_FixedCost_ResolveLoad(benchmark::State& state) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  for (auto _ : state) {
    FontSystem system(std::make_unique<FontconfigFreeTypeBackend>(config));
    const FontRequest request(system, "sans-serif", 30, FaceStyle::kNormal);
    if (!request.face) state.SkipWithError("no face for sans-serif");
    benchmark::DoNotOptimize(request.face.has_value());
  }
  FcConfigDestroy(config);
}
BENCHMARK(BM_FixedCost_ResolveLoad)->Unit(benchmark::kMicrosecond);

// A remembered request: what every label after the first costs to make.
void BM_RememberedRequest(benchmark::State& state) {
  FontSystem& system = FontSystem::process_default();
  for (auto _ : state) {
    const FontRequest request(system, "sans-serif", 40, FaceStyle::kBold);
    benchmark::DoNotOptimize(request.face.has_value());
  }
}
BENCHMARK(BM_RememberedRequest);

// Drawing, per glyph: rasterising each glyph anew and blending its square.
// Argument: the font size (30 for the verdict, 40 for node labels).
void BM_RenderText(benchmark::State& state, const std::string& text, FaceStyle style) {
  const double size = double(state.range(0));
  const TextLook look(FontRequest("sans-serif", size, style), OpaqueColour{250, 249, 245});
  if (!look.font.face) {
    state.SkipWithError("no face for sans-serif");
    return;
  }
  Canvas canvas;
  for (auto _ : state) {
    const auto drawn = render_text(canvas, text, look, 20, 830);
    benchmark::DoNotOptimize(drawn.has_value());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * glyph_count(text));
}
BENCHMARK_CAPTURE(BM_RenderText, verdict, kVerdict, FaceStyle::kNormal)->Arg(30);
BENCHMARK_CAPTURE(BM_RenderText, label, kLabel, FaceStyle::kBold)->Arg(40);

// Measuring, per glyph: glyph lookup, advances and kerning.
void BM_MeasureText(benchmark::State& state) {
  const TextLook look(FontRequest("sans-serif", 30, FaceStyle::kNormal), OpaqueColour{250, 249, 245});
  if (!look.font.face) {
    state.SkipWithError("no face for sans-serif");
    return;
  }
  for (auto _ : state) {
    const auto size = measure_text(kVerdict, look);
    benchmark::DoNotOptimize(size.has_value());
  }
  state.SetItemsProcessed(state.iterations() * glyph_count(kVerdict));
}
BENCHMARK(BM_MeasureText);

// Drawing off the canvas: the glyphs are still rasterised, the blending is
// skipped.
void BM_RenderTextOffCanvas(benchmark::State& state) {
  const TextLook look(FontRequest("sans-serif", 30, FaceStyle::kNormal), OpaqueColour{250, 249, 245});
  if (!look.font.face) {
    state.SkipWithError("no face for sans-serif");
    return;
  }
  Canvas canvas;
  for (auto _ : state) {
    const auto drawn = render_text(canvas, kVerdict, look, 2000, 830);
    benchmark::DoNotOptimize(drawn.has_value());
  }
  state.SetItemsProcessed(state.iterations() * glyph_count(kVerdict));
}
BENCHMARK(BM_RenderTextOffCanvas);

}  // namespace

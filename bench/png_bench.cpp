// Costs of writing the picture: filtering the rows, compressing them, the
// whole encoding, and the whole save to a file (with, for comparison, what
// an fsync after it would add). The picture is a stand-in for a drawn graph:
// the background, anti-aliased grey and orange lines between points of a
// circle, orange discs with soft edges, and a strip of text-like marks.
//
// The saves write into a fresh folder under the temporary folder ($TMPDIR,
// else /tmp); set TMPDIR=/dev/shm to leave the disk out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "picture/png_filter.h"
#include "picture/png_writer.h"
#include "picture/save_picture.h"
#include "picture/zlib_stream.h"

namespace {

constexpr Colour kGrey{72, 72, 68, 1.0};
constexpr Colour kOrange{217, 119, 87, 1.0};
constexpr Colour kNearWhite{250, 249, 245, 1.0};

Colour with_alpha(Colour colour, double alpha) {
  colour.alpha = alpha;
  return colour;
}

// A line about `width` pixels wide with a one-pixel soft edge, pixel by pixel.
void draw_line(Canvas& canvas, double x0, double y0, double x1, double y1, double width,
               Colour colour) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double length = std::hypot(dx, dy);
  const int left = int(std::floor(std::min(x0, x1) - width)), right = int(std::max(x0, x1) + width);
  const int top = int(std::floor(std::min(y0, y1) - width)), bottom = int(std::max(y0, y1) + width);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const double px = x + 0.5 - x0, py = y + 0.5 - y0;
      const double along = (px * dx + py * dy) / length;
      if (along < 0 || along > length) continue;
      const double across = std::abs(px * dy - py * dx) / length;
      const double coverage = std::clamp(width / 2 + 0.5 - across, 0.0, 1.0);
      if (coverage > 0) put_pixel(canvas, x, y, with_alpha(colour, coverage));
    }
  }
}

void draw_disc(Canvas& canvas, double cx, double cy, double radius, Colour colour) {
  for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
    for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
      const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double coverage = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
      if (coverage > 0) put_pixel(canvas, x, y, with_alpha(colour, coverage));
    }
  }
}

Canvas graph_picture() {
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {800, 900}, kBackground.red, kBackground.green, kBackground.blue);
  constexpr int kNodes = 12;
  double xs[kNodes], ys[kNodes];
  for (int i = 0; i < kNodes; ++i) {
    const double angle = 2 * std::numbers::pi * i / kNodes;
    xs[i] = 400 + 330 * std::cos(angle);
    ys[i] = 400 - 330 * std::sin(angle);
  }
  for (int i = 0; i < kNodes; ++i) {
    for (int j = i + 1; j < kNodes; j += 3) draw_line(canvas, xs[i], ys[i], xs[j], ys[j], 2, kGrey);
  }
  for (int i = 0; i < kNodes; ++i) {
    const int j = (i + 1) % kNodes;
    draw_line(canvas, xs[i], ys[i], xs[j], ys[j], 4, kOrange);
  }
  for (int i = 0; i < kNodes; ++i) draw_disc(canvas, xs[i], ys[i], 25, kOrange);
  // Marks the size of glyphs, for the labels and the verdict.
  std::mt19937 random(1);
  for (int i = 0; i < kNodes; ++i) {
    for (int k = 0; k < 40; ++k) {
      put_pixel(canvas, int(xs[i]) - 10 + int(random() % 20), int(ys[i]) - 12 + int(random() % 24),
                with_alpha(kNearWhite, (random() % 256) / 255.0));
    }
  }
  for (int x = 20; x < 700; ++x) {
    for (int y = 825; y < 855; ++y) {
      if (random() % 3 == 0)
        put_pixel(canvas, x, y, with_alpha(kNearWhite, (random() % 256) / 255.0));
    }
  }
  return canvas;
}

// A fresh folder made the current one for the life of the object.
class BenchFolder {
 public:
  BenchFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cyclecheck-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~BenchFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

void BM_FilterRows(benchmark::State& state) {
  const Canvas canvas = graph_picture();
  for (auto _ : state) {
    auto data = filter_image(canvas.bytes(), kCanvasWidth, kCanvasHeight);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kCanvasBytes));
}
BENCHMARK(BM_FilterRows)->Unit(benchmark::kMillisecond);

void BM_Compress(benchmark::State& state) {
  const Canvas canvas = graph_picture();
  const auto data = filter_image(canvas.bytes(), kCanvasWidth, kCanvasHeight);
  std::size_t size = 0;
  for (auto _ : state) {
    auto stream = compressed_zlib_stream(data);
    size = stream ? stream->size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["stream_bytes"] = double(size);
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);

// Argument 0: the graph picture; 1: noise, which takes the stored fallback.
void BM_EncodePng(benchmark::State& state) {
  Canvas canvas = graph_picture();
  if (state.range(0) == 1) {
    std::mt19937 random(2);
    for (auto& byte : canvas.bytes()) byte = static_cast<std::uint8_t>(random());
  }
  std::size_t size = 0;
  for (auto _ : state) {
    auto file = encode_png(canvas.bytes(), kCanvasWidth, kCanvasHeight);
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_bytes"] = double(size);
}
BENCHMARK(BM_EncodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Saving takes a canvas's pixels and keeps its file, so each save gets a
// fresh copy of the picture, made outside the timing.
void BM_SavePicture(benchmark::State& state) {
  const BenchFolder folder;
  const Canvas picture = graph_picture();
  for (auto _ : state) {
    state.PauseTiming();
    Canvas canvas = picture;
    PictureFile file;
    state.ResumeTiming();
    if (!save_picture(canvas, file)) state.SkipWithError("save_picture failed");
  }
}
BENCHMARK(BM_SavePicture)->Unit(benchmark::kMillisecond);

// The save followed by an fsync of the new file: what making every save
// durable on its own would cost.
void BM_SavePictureThenFsync(benchmark::State& state) {
  const BenchFolder folder;
  const Canvas picture = graph_picture();
  for (auto _ : state) {
    state.PauseTiming();
    Canvas canvas = picture;
    PictureFile file;
    state.ResumeTiming();
    if (!save_picture(canvas, file)) state.SkipWithError("save_picture failed");
    const int fd = open("graph.png", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) state.SkipWithError("fsync failed");
    if (fd >= 0) close(fd);
  }
}
BENCHMARK(BM_SavePictureThenFsync)->Unit(benchmark::kMillisecond);

}  // namespace

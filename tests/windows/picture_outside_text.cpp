// Compares two pictures of the same run, made by two builds of the program
// whose font systems differ (the Windows build rasterises glyphs through its
// own system): everything outside the glyphs' squares must be the same, pixel
// for pixel. The squares are laid out as the program lays out its texts, with
// this build's fonts; both builds place glyphs alike, since they read the
// same advances and kerning from the same font.
//
//   picture_outside_text DATA_FILE PICTURE PICTURE
//
// Prints what differs, outside the squares and inside them, and exits with 0
// when the pictures agree outside the squares, 1 when they do not, 2 when
// they cannot be compared.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cycle_check.h"
#include "graph.h"
#include "id_table.h"
#include "picture/canvas.h"
#include "picture/graph_paint.h"
#include "picture/layout.h"
#include "picture/paint_list.h"
#include "picture/text.h"
#include "picture/verdict_strip.h"

namespace {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

bool decode(const char* file, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file)) {
    std::fprintf(stderr, "%s: %s\n", file, image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", file, image.message);
    return false;
  }
  return true;
}

// Marks the cells of every glyph square that the picture's texts place on
// the canvas. Fails when the text cannot be laid out here.
bool mark_glyph_squares(const PaintList& list, std::vector<bool>& in_square) {
  PaintOp op;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.op(i, op);
    if (op.kind != PaintOp::Kind::kText) continue;
    const TextLook& look = op.text.look();
    if (!look.font.face) {
      std::fprintf(stderr, "the text's face cannot be resolved on this system\n");
      return false;
    }
    const TextMetrics metrics = text_metrics(look.font.size);
    const std::int64_t n = metrics.square;
    place_glyphs(op.text.text(), *look.font.face.value(), metrics, op.text.at().x,
                 op.text.at().y, [&](std::uint32_t, std::int64_t left, std::int64_t top) {
                   for (std::int64_t y = std::max<std::int64_t>(top, 0);
                        y < std::min<std::int64_t>(top + n, kCanvasHeight); ++y) {
                     for (std::int64_t x = std::max<std::int64_t>(left, 0);
                          x < std::min<std::int64_t>(left + n, kCanvasWidth); ++x) {
                       in_square[static_cast<std::size_t>(y * kCanvasWidth + x)] = true;
                     }
                   }
                 });
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: picture_outside_text DATA_FILE PICTURE PICTURE\n");
    return 2;
  }
  std::ifstream data(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
  auto read = read_graph(text);
  if (!read) {
    std::fprintf(stderr, "%s: the run stops before its picture\n", argv[1]);
    return 2;
  }
  Graph graph = std::move(read).value();
  RecordIndex index(graph.nodes.ids());
  const auto check = check_cycle(graph.nodes, graph.path, index);
  if (!check) {
    std::fprintf(stderr, "%s: the run stops before its picture\n", argv[1]);
    return 2;
  }
  const std::string verdict = build_verdict(graph.path, check.value().is_cycle);
  if (!check.value().is_cycle) graph.path.clear();

  const Positions positions = place_on_circle(std::move(index));
  const TextLook strip_look = verdict_look();
  const Chart chart = make_chart(kUpperPane);
  const GraphStyle style = graph_style();
  const GraphPaintList painted(graph.nodes, graph.path, positions, chart, style);
  const HeldPaintList strip = verdict_strip(verdict, strip_look);
  std::vector<bool> in_square(std::size_t{kCanvasWidth} * kCanvasHeight, false);
  if (!mark_glyph_squares(JoinedPaintList(painted, strip), in_square)) return 2;

  Picture first;
  Picture second;
  if (!decode(argv[2], first) || !decode(argv[3], second)) return 2;
  for (const Picture* picture : {&first, &second}) {
    if (picture->width != kCanvasWidth || picture->height != kCanvasHeight) {
      std::fprintf(stderr, "a picture is %ux%u, not %dx%d\n", picture->width, picture->height,
                   kCanvasWidth, kCanvasHeight);
      return 2;
    }
  }

  std::size_t outside = 0;
  std::size_t inside = 0;
  int largest_inside = 0;
  for (std::size_t pixel = 0; pixel < in_square.size(); ++pixel) {
    int largest = 0;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const std::size_t at = pixel * 3 + channel;
      largest = std::max(largest, std::abs(int{first.rgb[at]} - int{second.rgb[at]}));
    }
    if (largest == 0) continue;
    if (!in_square[pixel]) {
      if (outside < 5) {
        std::printf("differs outside the text at (%zu, %zu)\n", pixel % kCanvasWidth,
                    pixel / kCanvasWidth);
      }
      ++outside;
    } else {
      ++inside;
      largest_inside = std::max(largest_inside, largest);
    }
  }
  std::printf("%zu pixels differ outside the text; %zu inside the glyph squares, by at most %d\n",
              outside, inside, largest_inside);
  return outside == 0 ? 0 : 1;
}

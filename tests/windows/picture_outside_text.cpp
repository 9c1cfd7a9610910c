// Compares two pictures of the same run, made by two builds of the program
// whose font systems differ (the Windows build rasterises glyphs through its
// own system): everything outside the glyphs' squares must be the same, pixel
// for pixel. The squares are laid out as the program lays out its texts, with
// this build's fonts; both builds place glyphs alike, since they read the
// same advances and kerning from the same font.
//
//   picture_outside_text [--exact | --text-drawn] DATA_FILE PICTURE PICTURE
//
// --exact asks for every pixel to be the same, inside the squares too (two
// builds with the same rasteriser). --text-drawn asks besides that the second
// picture draws each glyph the first one draws: a glyph is drawn where its
// square differs from the picture painted without the texts.
//
// Prints what differs, outside the squares and inside them, and exits with 0
// when the pictures agree as asked, 1 when they do not, 2 when they cannot be
// compared.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A glyph's square on the canvas: columns x0 to x1 - 1, rows y0 to y1 - 1.
struct Square {
  std::int64_t x0, y0, x1, y1;
};

// Marks the cells of every glyph square that the picture's texts place on
// the canvas, and lists the squares. Fails when the text cannot be laid out
// here.
bool mark_glyph_squares(const PaintList& list, std::vector<bool>& in_square,
                        std::vector<Square>& squares) {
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
                   const Square square{std::max<std::int64_t>(left, 0),
                                       std::max<std::int64_t>(top, 0),
                                       std::min<std::int64_t>(left + n, kCanvasWidth),
                                       std::min<std::int64_t>(top + n, kCanvasHeight)};
                   if (square.x0 >= square.x1 || square.y0 >= square.y1) return;
                   squares.push_back(square);
                   for (std::int64_t y = square.y0; y < square.y1; ++y) {
                     for (std::int64_t x = square.x0; x < square.x1; ++x) {
                       in_square[static_cast<std::size_t>(y * kCanvasWidth + x)] = true;
                     }
                   }
                 });
  }
  return true;
}

// The picture of `list` without its texts, as the plain painter paints it.
Canvas painted_without_text(const PaintList& list) {
  HeldPaintList shapes;
  PaintOp op;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.op(i, op);
    if (op.kind != PaintOp::Kind::kText) shapes.add(op);
  }
  Canvas canvas(kBackground);
  (void)paint_in_order(canvas, shapes);  // without texts, nothing can fail
  return canvas;
}

// The number of pixels of `square` in which `picture` differs from `plain`.
std::size_t pixels_differing(const Picture& picture, const Canvas& plain, const Square& square) {
  std::size_t count = 0;
  for (std::int64_t y = square.y0; y < square.y1; ++y) {
    for (std::int64_t x = square.x0; x < square.x1; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * kCanvasWidth + x) * 3;
      if (std::memcmp(picture.rgb.data() + at, plain.bytes().data() + at, 3) != 0) ++count;
    }
  }
  return count;
}

enum class Mode { kOutsideText, kExact, kTextDrawn };

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::kOutsideText;
  if (argc == 5 && std::strcmp(argv[1], "--exact") == 0) mode = Mode::kExact;
  if (argc == 5 && std::strcmp(argv[1], "--text-drawn") == 0) mode = Mode::kTextDrawn;
  if (argc != (mode == Mode::kOutsideText ? 4 : 5)) {
    std::fprintf(stderr,
                 "usage: picture_outside_text [--exact | --text-drawn] DATA_FILE PICTURE PICTURE\n");
    return 2;
  }
  argv += argc - 4;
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
  const JoinedPaintList list(painted, strip);
  std::vector<bool> in_square(std::size_t{kCanvasWidth} * kCanvasHeight, false);
  std::vector<Square> squares;
  if (!mark_glyph_squares(list, in_square, squares)) return 2;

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
  bool agree = outside == 0 && (mode != Mode::kExact || inside == 0);
  if (mode == Mode::kTextDrawn) {
    const Canvas plain = painted_without_text(list);
    std::size_t drawn = 0;
    std::size_t missing = 0;
    for (const Square& square : squares) {
      if (pixels_differing(first, plain, square) == 0) continue;
      ++drawn;
      if (pixels_differing(second, plain, square) == 0) {
        if (missing < 5) {
          std::printf("the glyph at (%lld, %lld) is drawn in the first picture only\n",
                      static_cast<long long>(square.x0), static_cast<long long>(square.y0));
        }
        ++missing;
      }
    }
    std::printf("%zu of the %zu glyphs drawn in the first picture are drawn in the second\n",
                drawn - missing, drawn);
    agree = agree && missing == 0 && drawn > 0;
  }
  return agree ? 0 : 1;
}

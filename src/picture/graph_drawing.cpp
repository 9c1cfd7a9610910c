/*
 * Paints a graph onto a canvas in separate passes, each turning ids into pixels through the
 * positions and the chart and blending the spans of its own shape rasteriser. The passes share
 * only their arguments, so the order of the calls decides what covers what. Only the node pass can
 * report a failure, since it alone renders text.
 */
#include "picture/graph_drawing.h"

#include <charconv>

#include "id_table.h"
#include "picture/shapes.h"

TextLook label_look() {
  return TextLook(FontRequest("sans-serif", kLabelSize, FaceStyle::kBold), kNearWhite);
}

void draw_edges(Canvas& canvas, const Chart& chart, const Positions& positions,
                const NodeList& nodes) {
  ShapeRasteriser shapes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node node = nodes[i];
    if (node.neighbors.empty()) continue;
    // Dereferenced unchecked: positions must hold the id of every record that lists neighbours,
    // while a neighbour itself may be absent.
    const LogicalPoint from = *positions.find(node.id);
    const PixelPoint a = to_pixel(chart, from.x, from.y);
    for (const std::uint64_t neighbor : node.neighbors) {
      const auto to = positions.find(neighbor);
      if (!to) continue;
      blend_spans(canvas, shapes.stroke(a, to_pixel(chart, to->x, to->y), kEdgeWidth), kGrey);
    }
  }
}

void draw_cycle_edges(Canvas& canvas, const Chart& chart, const Positions& positions,
                      const Path& path) {
  ShapeRasteriser shapes;
  // Written as k + 1 < size because size - 1 would wrap round for an empty path; 5 ids give 4
  // strokes.
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const auto from = positions.find(path[k]);
    const auto to = positions.find(path[k + 1]);
    if (!from || !to) continue;
    blend_spans(canvas,
                shapes.stroke(to_pixel(chart, from->x, from->y), to_pixel(chart, to->x, to->y),
                              kCycleWidth),
                kOrange);
  }
}

DrawResult draw_nodes(Canvas& canvas, const Chart& chart, const Positions& positions,
                      const NodeList& nodes, const Path& path, const TextLook& look) {
  IdTable on_path(path.size());
  for (std::size_t k = 0; k < path.size(); ++k) on_path.insert_first(path[k], k);
  ShapeRasteriser shapes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::uint64_t id = nodes.ids()[i];
    const LogicalPoint at = *positions.find(id);
    const PixelPoint centre = to_pixel(chart, at.x, at.y);
    // Only membership counts here; the step index stored with the id does not affect the colour.
    blend_spans(canvas, shapes.disc(centre, kDiscRadius), on_path.contains(id) ? kOrange : kGrey);
    char digits[20];  // 2^64 - 1 has 20 digits
    const auto written = std::to_chars(digits, digits + sizeof digits, id);
    // to_chars writes no terminator, so the length comes from its end pointer: id 305 gives 3.
    const std::string_view label(digits, std::size_t(written.ptr - digits));
    if (auto drawn =
            render_text(canvas, label, look, centre.x - kLabelOffset, centre.y - kLabelOffset);
        !drawn) {
      // The discs and labels painted so far, this record's disc included, stay on the canvas.
      return drawn;
    }
  }
  return {};
}

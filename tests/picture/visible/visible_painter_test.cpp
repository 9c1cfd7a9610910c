#include "picture/visible/visible_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "picture/graph_paint.h"
#include "picture/layout.h"

namespace {

struct GraphCase {
  const char* name;
  std::size_t records;
  std::size_t neighbours;          // per record
  bool cycle;                      // the path goes through every record in order
  bool extras;                     // duplicated ids, self-loops, ids that head no record
  Pane pane = kUpperPane;          // where the chart lies; partly off the canvas clips shapes
  double label_size = 40.0;  // at 200, glyph rows run past 64 cells: two words of bits
  Colour label_colour = kNearWhite;
  std::size_t alike_in_a_row = 1;  // records in a row that share their id, and so their place
};

NodeList make_nodes(const GraphCase& c, std::mt19937& random, Path& path) {
  std::uniform_int_distribution<std::uint64_t> pick(0, c.records - 1);
  NodeList nodes;
  for (std::size_t i = 0; i < c.records; ++i) {
    nodes.add_neighbor(1000 + (i + 1) % c.records);
    for (std::size_t k = 1; k < c.neighbours; ++k) nodes.add_neighbor(1000 + pick(random));
    if (c.extras && i % 7 == 0) nodes.add_neighbor(1000 + i);     // itself
    if (c.extras && i % 5 == 0) nodes.add_neighbor(99999999999);  // heads no record
    const bool duplicate = c.extras && i % 11 == 3;
    nodes.end_record(1000 + (duplicate ? pick(random) : i / c.alike_in_a_row));
  }
  path.clear();
  if (c.cycle) {
    for (std::size_t i = 0; i < c.records; ++i) path.push_back(1000 + i);
    path.push_back(1000);
  } else if (c.extras) {
    path = {1000, 1001, 99999999999, 1002};
  }
  return nodes;
}

Canvas background_canvas() { return Canvas(kBackground); }

bool same_pixels(const Canvas& a, const Canvas& b) {
  return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
}

// The lower pane filled, as the verdict strip does after the graph.
HeldPaintList strip_fill() {
  HeldPaintList strip;
  strip.add(PaintOp::of(FillOp{kLowerPane, kBackground}));
  return strip;
}

}  // namespace

TEST(VisiblePainter, LeavesOutHiddenShapesOfGraphsWithoutChangingAByte) {
  const GraphCase cases[] = {
      {"triangle", 3, 2, true, false},
      {"sparse with extras", 40, 2, false, true},
      {"dense", 300, 12, true, false},
      {"dense with extras", 500, 10, false, true},
      {"crowded ring", 4000, 6, true, true},
      {"off the canvas's corner", 300, 8, true, true, Pane{-350, -300, 450, 500}},
      {"large labels", 200, 6, true, true, kUpperPane, 200.0},
      {"labels the colour of the discs on the path", 2000, 4, true, true, kUpperPane, 40.0,
       kOrange},
      // The same disc and label painted again and again, as on a crowded ring.
      {"records alike in a row", 120, 3, true, false, kUpperPane, 40.0, kNearWhite, 12},
      {"large records alike in a row", 60, 3, true, false, kUpperPane, 200.0, kNearWhite, 6},
  };
  std::mt19937 random(2024);
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Chart chart = make_chart(c.pane);
    const TextLook look(FontRequest("sans-serif", c.label_size, FaceStyle::kBold), c.label_colour);
    Path path;
    const NodeList nodes = make_nodes(c, random, path);
    const Positions positions = place_on_circle(nodes.ids());

    GraphStyle style(look);
    const GraphPaintList graph(nodes, path, positions, chart, style);
    const HeldPaintList strip = strip_fill();
    const JoinedPaintList list(graph, strip);
    Canvas in_order = background_canvas();
    ASSERT_TRUE(paint_in_order(in_order, list).has_value());

    // With the showing runs kept, with few kept and with none, so that
    // shapes are made again when painted.
    VisibleCounts counts;
    for (const std::size_t budget : {kKeptRunBudget, std::size_t{1000}, std::size_t{0}}) {
      Canvas culled = background_canvas();
      ASSERT_TRUE(paint_visible(culled, list, &counts, budget).has_value());
      EXPECT_TRUE(same_pixels(culled, in_order)) << "budget " << budget;
      EXPECT_TRUE(counts.culled);
    }
    if (c.records >= 300 && c.pane.x0 == kUpperPane.x0) {
      // Dense graphs hide most of their lines and shapes.
      EXPECT_LT(counts.strokes_painted, counts.strokes / 2) << counts.strokes_painted;
      EXPECT_LT(counts.node_parts_painted, counts.node_parts) << counts.node_parts_painted;
    }
  }
}

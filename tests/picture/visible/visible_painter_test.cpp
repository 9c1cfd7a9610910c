#include "picture/visible/visible_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "picture/graph_paint.h"
#include "picture/layout.h"
#include "picture/visible/random_paint_list.h"

namespace {

struct GraphCase {
  const char* name;
  std::size_t records;
  std::size_t neighbours;    // per record
  bool cycle;                // the path goes through every record in order
  bool extras;               // duplicated ids, self-loops, ids that head no record
  Pane pane = kUpperPane;    // where the chart lies; partly off the canvas clips shapes
  double label_size = 40.0;  // at 200, glyph rows run past 64 cells: two words of bits
  OpaqueColour label_colour = kNearWhite;
  std::size_t alike_in_a_row = 1;  // records in a row that share their id, and so their place
  std::uint32_t edge_width = 4;    // lines wider than the discs reach past the ring of discs
  std::uint32_t cycle_width = 5;
  std::uint64_t id_step = 1;  // between the ids of records one after the other, from 1000
};

NodeList make_nodes(const GraphCase& c, std::mt19937& random, Path& path) {
  std::uniform_int_distribution<std::uint64_t> pick(0, c.records - 1);
  const auto id = [&c](std::uint64_t i) { return 1000 + i * c.id_step; };
  NodeList nodes;
  for (std::size_t i = 0; i < c.records; ++i) {
    nodes.add_neighbor(id((i + 1) % c.records));
    for (std::size_t k = 1; k < c.neighbours; ++k) nodes.add_neighbor(id(pick(random)));
    if (c.extras && i % 7 == 0) nodes.add_neighbor(id(i));        // itself
    if (c.extras && i % 5 == 0) nodes.add_neighbor(99999999999);  // heads no record
    const bool duplicate = c.extras && i % 11 == 3;
    nodes.end_record(id(duplicate ? pick(random) : i / c.alike_in_a_row));
  }
  path.clear();
  if (c.cycle) {
    for (std::size_t i = 0; i < c.records; ++i) path.push_back(id(i));
    path.push_back(id(0));
  } else if (c.extras) {
    path = {id(0), id(1), 99999999999, id(2)};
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
      {"lines wider than the discs", 600, 2, true, false, kUpperPane, 40.0, kNearWhite, 1, 70, 80},
      // A hundred labels at each place, counting up: their last digits take
      // turns there.
      {"a small ring of counting labels", 6000, 1, true, false, Pane{380, 380, 420, 420}},
      // Up to eighteen digits, sharing only their first: the far digits
      // show apart from the near ones.
      {"a small ring of long ids", 3000, 1, true, true, Pane{380, 380, 420, 420}, 40.0, kNearWhite,
       3, 4, 5, 84467440737095},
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
    style.edge_width = c.edge_width;
    style.cycle_width = c.cycle_width;
    const GraphPaintList graph(nodes, path, positions, chart, style);
    const HeldPaintList strip = strip_fill();
    const JoinedPaintList list(graph, strip);
    Canvas in_order = background_canvas();
    ASSERT_TRUE(paint_in_order(in_order, list).has_value());

    // With the showing runs kept, with few kept and with none, so that
    // shapes are remade when painted; with the graph's hints of where its
    // strokes lie, and with hints found from the list.
    const LeadingStrokes graph_strokes(graph.strokes_end(), graph.stroke_bounds());
    VisibleCounts counts;
    for (const StrokeHints* hints : {static_cast<const StrokeHints*>(&graph_strokes),
                                     static_cast<const StrokeHints*>(nullptr)}) {
      for (const std::size_t budget : {kKeptRunBudget, std::size_t{1000}, std::size_t{0}}) {
        Canvas culled = background_canvas();
        ASSERT_TRUE(paint_visible(culled, list, hints, &counts, budget).has_value());
        EXPECT_TRUE(same_pixels(culled, in_order))
            << "budget " << budget << (hints != nullptr ? ", the graph's hints" : "");
        EXPECT_TRUE(counts.culled);
      }
    }
    if (c.records >= 300 && c.pane.x0 == kUpperPane.x0 && c.edge_width < 2 * 30) {
      // Dense graphs of lines narrower than the discs hide most of their
      // lines and shapes.
      EXPECT_LT(counts.strokes_painted, counts.strokes / 2) << counts.strokes_painted;
      EXPECT_LT(counts.node_parts_painted, counts.node_parts) << counts.node_parts_painted;
    }
  }
}

TEST(VisiblePainter, PaintsAnyListAsThePlainPainterDoes) {
  const std::vector<TextLook> looks = {
      TextLook(FontRequest("sans-serif", 40.0, FaceStyle::kBold), kNearWhite),
      TextLook(FontRequest("sans-serif", 30.0, FaceStyle::kNormal), kOrange),
      TextLook(FontRequest("sans-serif", 150.0, FaceStyle::kBold), kGrey),
  };
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const bool words_anywhere = seed % 6 == 0;
    const HeldPaintList list = random_paint_list(random, looks, words_anywhere);
    Canvas in_order = background_canvas();
    ASSERT_TRUE(paint_in_order(in_order, list).has_value());
    // Every operation is counted once, whether judged, passed over as a copy
    // or as nothing, or left behind the walk.
    std::size_t strokes = 0;
    std::size_t node_parts = 0;
    PaintOp op;
    for (std::size_t i = 0; i < list.size(); ++i) {
      list.op(i, op);
      strokes += op.kind == PaintOp::Kind::kStroke || op.kind == PaintOp::Kind::kNothing;
      node_parts += op.kind == PaintOp::Kind::kDisc || op.kind == PaintOp::Kind::kText;
    }
    for (const std::size_t budget : {kKeptRunBudget, std::size_t{300}, std::size_t{0}}) {
      Canvas visible = background_canvas();
      VisibleCounts counts;
      ASSERT_TRUE(paint_visible(visible, list, nullptr, &counts, budget).has_value());
      EXPECT_TRUE(same_pixels(visible, in_order)) << "budget " << budget;
      EXPECT_TRUE(counts.culled || words_anywhere);
      if (counts.culled) {
        EXPECT_EQ(counts.strokes, strokes) << "budget " << budget;
        EXPECT_EQ(counts.node_parts, node_parts) << "budget " << budget;
      }
    }
  }
}

TEST(VisiblePainter, StopsAtAFailingTextWithThePictureThePlainPainterLeaves) {
  const TextLook good(FontRequest("sans-serif", 40.0, FaceStyle::kBold), kNearWhite);
  const TextLook missing(FontRequest("no such family", 40.0, FaceStyle::kBold), kNearWhite);
  // A failing text before a disc that hides a stroke, after the stroke, and
  // last of all.
  HeldPaintList hidden_after;
  hidden_after.add(PaintOp::of(StrokeOp{{300, 300}, {330, 300}, 4, kGrey}));
  hidden_after.add(PaintOp::of(TextOp::held({100, 100}, "12", missing)));
  hidden_after.add(PaintOp::of(DiscOp{{315, 300}, 60, kOrange}));
  HeldPaintList last;
  last.add(PaintOp::of(DiscOp{{315, 300}, 60, kOrange}));
  last.add(PaintOp::of(TextOp::held({300, 280}, "34", good)));
  last.add(PaintOp::of(TextOp::held({100, 100}, "Loop", missing)));
  for (const HeldPaintList* list : {&hidden_after, &last}) {
    Canvas in_order = background_canvas();
    const DrawResult plain = paint_in_order(in_order, *list);
    ASSERT_FALSE(plain.has_value());
    Canvas visible = background_canvas();
    const DrawResult culled = paint_visible(visible, *list);
    ASSERT_FALSE(culled.has_value());
    EXPECT_EQ(describe(culled.error()), describe(plain.error()));
    EXPECT_TRUE(same_pixels(visible, in_order));
  }
}

TEST(GraphStyle, ChangesThePictureAlikeThroughBothPainters) {
  NodeList nodes;
  for (std::uint64_t id = 1; id <= 12; ++id) {
    nodes.add_neighbor(id % 12 + 1);
    nodes.add_neighbor((id + 4) % 12 + 1);
    nodes.end_record(id);
  }
  const Path path = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1};
  const Positions positions = place_on_circle(nodes.ids());
  const Chart chart = make_chart(kUpperPane);
  const auto paint = [&](const GraphStyle& style, bool visible) {
    const GraphPaintList list(nodes, path, positions, chart, style);
    Canvas canvas = background_canvas();
    EXPECT_TRUE((visible ? paint_visible(canvas, list) : paint_in_order(canvas, list)).has_value());
    return canvas;
  };
  const GraphStyle shipped = graph_style();
  GraphStyle wide = shipped;
  wide.edge_width = 70;
  wide.cycle_width = 80;
  GraphStyle large_discs = shipped;
  large_discs.disc_radius = 55;
  GraphStyle palette = shipped;
  palette.disc_on_path = {20, 90, 200};
  palette.edge_colour = {0, 0, 0};
  GraphStyle labels = shipped;
  labels.label_offset = {-25, 5};
  labels.label_look = TextLook(FontRequest("sans-serif", 24.0, FaceStyle::kNormal), kOrange);
  const Canvas reference = paint(shipped, false);
  for (const GraphStyle* style : {&wide, &large_discs, &palette, &labels}) {
    const Canvas plain = paint(*style, false);
    EXPECT_FALSE(same_pixels(plain, reference));
    EXPECT_TRUE(same_pixels(paint(*style, true), plain));
  }
}

TEST(VisiblePainter, LeavesOutAHiddenTextOfAnyCharacters) {
  const TextLook look(FontRequest("sans-serif", 30.0, FaceStyle::kNormal), kNearWhite);
  HeldPaintList list;
  list.add(PaintOp::of(TextOp::held({300, 300}, "Loop (1, 2)", look)));
  list.add(PaintOp::of(DiscOp{{360, 310}, 150, kOrange}));
  list.add(PaintOp::of(TextOp::held({330, 300}, "x\xE2\x86\x92y", look)));
  Canvas in_order = background_canvas();
  ASSERT_TRUE(paint_in_order(in_order, list).has_value());
  Canvas visible = background_canvas();
  VisibleCounts counts;
  ASSERT_TRUE(paint_visible(visible, list, nullptr, &counts).has_value());
  EXPECT_TRUE(same_pixels(visible, in_order));
  EXPECT_TRUE(counts.culled);
  EXPECT_EQ(counts.node_parts, 3u);
  EXPECT_EQ(counts.node_parts_painted, 2u);  // the first text lies under the disc
}

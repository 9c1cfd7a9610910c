/*
 * Checks that a graph, a path through it and a circle layout become the right ordered list of
 * paint operations. Each test builds a NodeList, places its ids with place_on_circle and hands
 * both to a GraphPaintList with a chart, then reads operations back by index. One test turns whole
 * lists into text and compares them with literal lines; the other works out the pixels itself and
 * compares discs, a stroke and the stroke bounds. Both rely on the list's order: one operation per
 * neighbour, one per path step, then a disc and a label per record.
 */
#include "picture/graph_paint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "graph.h"
#include "picture/layout.h"

namespace {

// The operations of a list, one line each, in order: "stroke (x,y)-(x,y) w4
// 72,72,68", "disc (x,y) r30 217,119,87", "text (x,y) '12'", "nothing".
std::vector<std::string> lines_of(const PaintList& list) {
  std::vector<std::string> lines;
  // One PaintOp serves the whole list: op(i, op) writes into it, so each branch reads just the
  // member that the kind names.
  PaintOp op;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.op(i, op);
    std::ostringstream line;
    const auto at = [&line](PixelPoint p) { line << '(' << p.x << ',' << p.y << ')'; };
    const auto rgb = [&line](OpaqueColour c) {
      line << ' ' << int(c.red) << ',' << int(c.green) << ',' << int(c.blue);
    };
    switch (op.kind) {
      case PaintOp::Kind::kNothing:
        line << "nothing";
        break;
      case PaintOp::Kind::kStroke:
        line << "stroke ";
        at(op.stroke.a);
        line << '-';
        at(op.stroke.b);
        line << " w" << op.stroke.width;
        rgb(op.stroke.colour);
        break;
      case PaintOp::Kind::kDisc:
        line << "disc ";
        at(op.disc.centre);
        line << " r" << op.disc.radius;
        rgb(op.disc.colour);
        break;
      case PaintOp::Kind::kText:
        line << "text ";
        at(op.text.at());
        line << " '" << op.text.text() << "'";
        break;
      // No expected list here holds a fill, so the bare word is enough to make a stray one fail
      // the comparison.
      case PaintOp::Kind::kFill:
        line << "fill";
        break;
    }
    lines.push_back(line.str());
  }
  return lines;
}

// Neighbours are added before end_record, which closes the record under its id. A record without
// neighbours is end_record alone, as for {4, {}}.
NodeList nodes_of(
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>& records) {
  NodeList nodes;
  for (const auto& [id, neighbours] : records) {
    for (const std::uint64_t n : neighbours) nodes.add_neighbor(n);
    nodes.end_record(id);
  }
  return nodes;
}

}  // namespace

TEST(GraphPaintList, ListsLinesThenTheCycleThenEachDiscAndLabel) {
  // Four records lie at (691,400), (399,108), (107,400) and (399,692) on
  // the canvas; three at (691,400), (253,147) and (253,653).
  const GraphStyle style = graph_style();
  const Chart chart = make_chart(kUpperPane);
  struct Case {
    const char* what;
    NodeList nodes;
    Path path;
    std::vector<std::string> expected;
  };
  const std::string grey = "72,72,68", orange = "217,119,87";
  // The length of a list follows from its input: the first case has 4 neighbours, 2 path steps and
  // 4 records, so 4 + 2 + 4 * 2 = 14 lines. A neighbour or step without a record still takes its
  // line as "nothing", which keeps later indices fixed. A label sits 10 less in x and y than its
  // disc's centre, whatever its length: (691,400) gives (681,390).
  const Case cases[] = {
      {"a cycle through two of four, a neighbour that heads no record, a self-loop",
       nodes_of({{1, {2, 9}}, {2, {1}}, {3, {3}}, {4, {}}}),
       {1, 2, 1},
       {"stroke (691,400)-(399,108) w4 " + grey, "nothing", "stroke (399,108)-(691,400) w4 " + grey,
        "stroke (107,400)-(107,400) w4 " + grey, "stroke (691,400)-(399,108) w5 " + orange,
        "stroke (399,108)-(691,400) w5 " + orange, "disc (691,400) r30 " + orange,
        "text (681,390) '1'", "disc (399,108) r30 " + orange, "text (389,98) '2'",
        "disc (107,400) r30 " + grey, "text (97,390) '3'", "disc (399,692) r30 " + grey,
        "text (389,682) '4'"}},
      {"a repeated id draws from the last record's place, twice; a step to no record",
       nodes_of({{5, {6}}, {6, {5}}, {5, {6}}}),
       {5, 7, 6},
       {"stroke (253,653)-(253,147) w4 " + grey, "stroke (253,147)-(253,653) w4 " + grey,
        "stroke (253,653)-(253,147) w4 " + grey, "nothing", "nothing",
        "disc (253,653) r30 " + orange, "text (243,643) '5'", "disc (253,147) r30 " + orange,
        "text (243,137) '6'", "disc (253,653) r30 " + orange, "text (243,643) '5'"}},
      {"id 0 first, a neighbour again and again, and after another",
       nodes_of({{0, {0, 3, 3, 0}}, {3, {}}}),
       {},
       {"stroke (691,400)-(691,400) w4 " + grey, "stroke (691,400)-(107,400) w4 " + grey,
        "stroke (691,400)-(107,400) w4 " + grey, "stroke (691,400)-(691,400) w4 " + grey,
        "disc (691,400) r30 " + grey, "text (681,390) '0'", "disc (107,400) r30 " + grey,
        "text (97,390) '3'"}},
      {"no path: grey discs, and a twenty-digit label",
       nodes_of({{18446744073709551615u, {18446744073709551615u}}}),
       {},
       {"stroke (691,400)-(691,400) w4 " + grey, "disc (691,400) r30 " + grey,
        "text (681,390) '18446744073709551615'"}},
  };
  for (const Case& c : cases) {
    const Positions positions = place_on_circle(c.nodes.ids());
    const GraphPaintList list(c.nodes, c.path, positions, chart, style);
    EXPECT_EQ(lines_of(list), c.expected) << c.what;
  }
}

// The places are kept in 16 bits where they fit and in 32 where they do
// not: on charts on the canvas, across 2^15 and far off it, every disc sits
// at its place's pixel and the stroke bounds are those of those pixels.
TEST(GraphPaintList, PutsEachDiscAtItsPixelOnAnyChart) {
  const GraphStyle style = graph_style();
  const NodeList nodes = nodes_of({{1, {2}}, {2, {3}}, {3, {1}}, {4, {}}, {5, {1}}});
  const Path path{1, 2, 3, 1};
  const Positions positions = place_on_circle(nodes.ids());
  // The second pane runs from x = 32400 to 33200, across 32768, so its places can fall on both
  // sides of the signed 16-bit limit. The third lies outside that range on both axes.
  const Pane panes[] = {kUpperPane, Pane{32400, 0, 33200, 800}, Pane{-90000, 70000, -89200, 70800}};
  for (const Pane& pane : panes) {
    SCOPED_TRACE(pane.x0);
    const Chart chart = make_chart(pane);
    const GraphPaintList list(nodes, path, positions, chart, style);
    std::vector<PixelPoint> pixels;
    for (std::size_t r = 0; r < nodes.size(); ++r) {
      const LogicalPoint at = positions.place_of_record(r);
      pixels.push_back(to_pixel(chart, at.x, at.y));
    }
    PaintOp op;
    // Strokes come first: 4 neighbours and 4 - 1 path steps put the first disc at index 7. Disc
    // and label alternate after that, so record r has its disc at 7 + 2 * r. The subtraction needs
    // a path that isn't empty.
    const std::size_t first_disc = nodes.all_neighbors().size() + path.size() - 1;
    for (std::size_t r = 0; r < nodes.size(); ++r) {
      list.op(first_disc + 2 * r, op);
      ASSERT_EQ(op.kind, PaintOp::Kind::kDisc);
      EXPECT_EQ(op.disc.centre, pixels[r]) << "record " << r;
      EXPECT_TRUE(op.disc.labelled) << "record " << r;  // its label follows
    }
    list.op(0, op);
    ASSERT_EQ(op.kind, PaintOp::Kind::kStroke);
    EXPECT_EQ(op.stroke.a, pixels[0]);
    EXPECT_EQ(op.stroke.b, pixels[1]);
    // The cycle's width of 5 is used because it is wider than the neighbour strokes' 4, and the
    // bounds must cover both.
    const StrokeBounds expected = bound_of_ends(pixels, style.cycle_width);
    const StrokeBounds bounds = list.stroke_bounds();
    EXPECT_EQ(bounds.centre_x, expected.centre_x);
    EXPECT_EQ(bounds.centre_y, expected.centre_y);
    EXPECT_EQ(bounds.radius, expected.radius);
    EXPECT_EQ(bounds.widest, expected.widest);
  }
}

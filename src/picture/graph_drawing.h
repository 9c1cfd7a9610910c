// The graph in the chart: every listed connection as a grey line, the cycle
// as wider orange lines over them, then each node record's disc and label,
// in file order. Later painting covers earlier painting.
#pragma once

#include "graph.h"
#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/layout.h"
#include "picture/text.h"

constexpr Colour kGrey{72, 72, 68, 1.0};          // edge lines, discs off the path
constexpr Colour kOrange{217, 119, 87, 1.0};      // cycle lines, discs on the path
constexpr Colour kNearWhite{250, 249, 245, 1.0};  // node labels and the verdict

constexpr std::uint32_t kEdgeWidth = 4;    // pixels
constexpr std::uint32_t kCycleWidth = 5;   // pixels
constexpr std::int32_t kDiscRadius = 30;   // pixels
constexpr std::int32_t kLabelOffset = 10;  // pixels left of and above the disc centre
constexpr double kLabelSize = 40.0;        // pixels of line box height

/// The look of node labels: "sans-serif", size 40, bold, near-white.
TextLook label_look();

/// Strokes a grey line of width 4 from each record to each of its listed
/// neighbours, in file and list order; neighbours that head no record are
/// passed over.
void draw_edges(Canvas& canvas, const Chart& chart, const Positions& positions,
                const NodeList& nodes);

/// Strokes an orange line of width 5 for each step of the path; steps with an
/// end that heads no record are passed over.
void draw_cycle_edges(Canvas& canvas, const Chart& chart, const Positions& positions,
                      const Path& path);

/// Paints each record's disc (orange when its id is on the path, grey
/// otherwise) and its decimal id over it in `look`, in file order. The first
/// label that fails ends the pass with that failure.
DrawResult draw_nodes(Canvas& canvas, const Chart& chart, const Positions& positions,
                      const NodeList& nodes, const Path& path, const TextLook& look);

/// How much of the graph draw_graph painted and how much it could leave out.
struct GraphDrawingCounts {
  std::size_t strokes = 0;         // lines of both passes
  std::size_t strokes_judged = 0;  // lines the walk back reached
  std::size_t strokes_painted = 0;
  std::size_t node_parts = 0;  // discs and labels
  std::size_t node_parts_painted = 0;
  bool culled = false;  // false: everything was painted in order
};

/// Paints exactly what draw_edges, draw_cycle_edges and draw_nodes paint in
/// that order, with `repainted_after` (a pane that is filled opaquely once
/// the graph is done) left to that fill, but leaves out every line, disc and
/// label of which no pixel would survive the painting after it. Fails as
/// draw_nodes does. `counts`, when given, receives what was left out.
/// `positions` must be place_on_circle(nodes.ids()).
/// What is kept from the walk back to the painting, the runs of a line's
/// showing pixels (8 bytes each) and the showing chunks of a label's or
/// disc's ink (16 bytes, counted as two runs), is limited to
/// `kept_run_budget` runs; shapes beyond it are made again when painted.
constexpr std::size_t kKeptRunBudget = std::size_t{4} << 20;  // 32 MiB of runs
DrawResult draw_graph(Canvas& canvas, const Chart& chart, const Positions& positions,
                      const NodeList& nodes, const Path& path, const TextLook& look,
                      const Pane& repainted_after, GraphDrawingCounts* counts = nullptr,
                      std::size_t kept_run_budget = kKeptRunBudget);

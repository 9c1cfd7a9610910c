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

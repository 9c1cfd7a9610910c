// The visible-only painter: paints a paint list to exactly the pixels the
// plain painter gives, but leaves out whatever later operations cover.
#pragma once

#include <cstddef>

#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/paint_list.h"
#include "picture/visible/stroke_hints.h"

/// How much of a list paint_visible painted and how much it could leave out.
struct VisibleCounts {
  std::size_t strokes = 0;         // strokes and operations passed over
  std::size_t strokes_judged = 0;  // of those, the ones the walk back reached
  std::size_t strokes_painted = 0;
  std::size_t node_parts = 0;  // discs and texts
  std::size_t node_parts_painted = 0;
  bool culled = false;  // false: the list was painted in order
};

/// What is kept from the walk back to the painting, the runs of a stroke's
/// showing pixels (8 bytes each) and the showing chunks of a text's or
/// disc's ink (16 bytes, counted as two runs), is limited to a budget of
/// runs; shapes beyond it are remade when painted, and so are the discs and
/// labels after many discs in a row at one centre (a crowded ring).
constexpr std::size_t kKeptRunBudget = std::size_t{4} << 20;  // 32 MiB of runs

/// Paints `list` onto `canvas` exactly as paint_in_order does, failure and
/// all, but leaves out every stroke, disc and text, or row of one, of which
/// no pixel would survive the operations after it. `hints`, when given, must
/// be true of the list; without them, the list is scanned for them once a
/// stroke is met. `counts`, when given, receives what was left out.
DrawResult paint_visible(Canvas& canvas, const PaintList& list, const StrokeHints* hints = nullptr,
                         VisibleCounts* counts = nullptr,
                         std::size_t kept_run_budget = kKeptRunBudget);

// Painting only what stays visible.
//
// Every shape is painted over what is already there, and a pixel that a
// shape paints opaque (full coverage) no longer depends on anything painted
// before it. So a shape all of whose pixels are painted opaque by the
// operations after it leaves no trace in the picture, and leaving it out
// changes no byte. The same holds for any row, or any pixel, of a shape;
// painting hidden pixels too is harmless, since the later shapes overwrite
// them.
//
// The parts, each in its file:
// - visible_walk: walks the list back from its last operation with a mask
//   of the pixels that the operations walked paint opaque (coverage_mask),
//   judging lines (stroke_judge, with stroke_reach and row_ink) and discs
//   and labels of glyphs with ink (ink_judge), and passing over strokes
//   once no stroke of the list can show. Copies of one stroke in a row are
//   judged once.
// - shown_record: what the walk hands the painting, for each operation that
//   shows: painted whole, from the runs and chunks kept, or remade within
//   the parts that show.
// - ink_atlas: the inks of discs and glyphs (ink_chunk, ink_tiles), made
//   once and numbered, from which both walk and painting lay shapes out.
// - this file: paints the record in painting order; lines here, with copies
//   of one stroke blended until each pixel settles.
// - ink_painter: discs and labels from their ink, with colour marks and
//   change stamps (colour_marks, change_stamps) that end as soon as anything
//   else is painted.
// - node_runs: on a crowded ring, a node's disc and label painted as runs of
//   repeated pieces (repeated_clusters).
//
// Texts can fail (a missing face, a glyph that cannot be rasterised), and a
// failure must end the painting after the operations before it were
// painted, as the plain painter leaves them. A text whose glyphs all have
// ink is judged from them and cannot fail once they are made. Any other
// text is painted whole and masks nothing; that is exact only while nothing
// after it was masked, so it must come after every masking operation (as
// the verdict does); otherwise the list is painted in order. Fills and discs
// too large for an ink are painted whole.
#include "picture/visible/visible_painter.h"

#include <bit>
#include <variant>

#include "picture/shapes.h"
#include "picture/visible/ink_atlas.h"
#include "picture/visible/ink_painter.h"
#include "picture/visible/node_runs.h"
#include "picture/visible/row_ink.h"
#include "picture/visible/shown_record.h"
#include "picture/visible/visible_walk.h"
#include "picture/visible/word_bits.h"

namespace {

// blend_run_copies for more than one copy at a level below 256.
void blend_run_settling(Canvas& canvas, std::int32_t y, std::int32_t x, std::int32_t len,
                        OpaqueColour colour, int level, std::size_t copies) {
  std::uint8_t* p = canvas.row(y) + std::size_t(x) * 3;
  for (std::uint8_t* const end = p + std::size_t(len) * 3; p != end; p += 3) {
    for (std::size_t c = 0; c < copies; ++c) {
      const std::uint8_t red = blend_channel(p[0], colour.red, level);
      const std::uint8_t green = blend_channel(p[1], colour.green, level);
      const std::uint8_t blue = blend_channel(p[2], colour.blue, level);
      if (red == p[0] && green == p[1] && blue == p[2]) break;
      p[0] = red;
      p[1] = green;
      p[2] = blue;
    }
  }
}

// Blends a run of pixels as `copies` blends of it one after the other
// would: a pixel is blended again only while it changes, and a pixel stops
// changing after a few blends at one level in one colour. Inlined where
// lines are painted, their innermost loop.
[[gnu::always_inline]] inline void blend_run_copies(Canvas& canvas, std::int32_t y, std::int32_t x,
                                                    std::int32_t len, OpaqueColour colour,
                                                    int level, std::size_t copies) {
  if (copies == 1 || level >= 256) {
    blend_run_on_canvas(canvas, y, x, len, colour, level);
  } else {
    blend_run_settling(canvas, y, x, len, colour, level, copies);
  }
}

class VisiblePainter {
 public:
  VisiblePainter(Canvas& canvas, const PaintList& list, VisibleCounts& tally)
      : list_(list), tally_(tally), ink_(canvas, atlas_, record_), nodes_(ink_, atlas_, record_) {}

  bool walk_back(const StrokeHints* hints, std::size_t kept_run_budget) {
    return VisibleWalk(list_, hints, atlas_, record_, tally_, kept_run_budget).walk_back();
  }
  DrawResult paint();

 private:
  void paint_stroke(const Shown& shown, const StrokeOp& stroke, std::size_t copies);
  DrawResult paint_text(const Shown& shown, const TextOp& text);
  bool paint_node(std::size_t k, const Shown& disc_shown, const DiscOp& disc);

  const PaintList& list_;
  VisibleCounts& tally_;
  InkAtlas atlas_;
  ShownRecord record_;
  InkPainter ink_;
  NodeRuns nodes_;
  ShapeRasteriser shapes_;
  PaintOp op_;        // the operation at hand, remade for each
  PaintOp label_op_;  // the label after a disc, when painted with it
  RowInkReader line_;
  RowInk line_row_;
};

DrawResult VisiblePainter::paint() {
  const std::deque<ShownOp>& shown = record_.shown;
  std::size_t runs_left = record_.copy_runs.size();
  for (std::size_t k = shown.size(); k-- > 0;) {
    const Shown showing = shown[k].shown();
    const std::size_t index = shown[k].index();
    std::size_t copies = 1;
    if (runs_left > 0 && record_.copy_runs[runs_left - 1].index == index) {
      copies = record_.copy_runs[--runs_left].copies;
    }
    list_.op(index, op_);
    if (op_.kind == PaintOp::Kind::kDisc && paint_node(k, showing, op_.disc)) {
      --k;  // the label was painted with its disc
      continue;
    }
    nodes_.end();
    switch (op_.kind) {
      case PaintOp::Kind::kNothing:
        break;
      case PaintOp::Kind::kStroke:
        paint_stroke(showing, op_.stroke, copies);
        break;
      case PaintOp::Kind::kDisc:
        ++tally_.node_parts_painted;
        if (const auto* kept = std::get_if<KeptParts>(&showing)) {
          ink_.paint_kept(*kept, op_.disc.colour);
        } else if (const auto* remade = std::get_if<RemadeParts>(&showing)) {
          ink_.paint_disc(op_.disc, *remade);
        } else {
          blend_spans(ink_.plain_canvas(), shapes_.disc(op_.disc.centre, op_.disc.radius),
                      op_.disc.colour);
        }
        break;
      case PaintOp::Kind::kText:
        if (auto drawn = paint_text(showing, op_.text); !drawn) return drawn;
        break;
      case PaintOp::Kind::kFill: {
        const Pane& pane = op_.fill.pane;
        const OpaqueColour c = op_.fill.colour;
        fill_rect(ink_.plain_canvas(), {pane.x0, pane.y0}, {pane.x1, pane.y1}, c.red, c.green,
                  c.blue);
        break;
      }
    }
  }
  nodes_.end();
  return {};
}

// A line's kept runs, or the line remade: its runs of one level within the
// rows that show; `copies` times, for a run of copies that show alike.
void VisiblePainter::paint_stroke(const Shown& shown, const StrokeOp& stroke, std::size_t copies) {
  Canvas& canvas = ink_.plain_canvas();
  tally_.strokes_painted += copies;
  if (const auto* kept = std::get_if<KeptParts>(&shown)) {
    for (std::uint32_t r = 0; r < kept->count; ++r) {
      const VisibleRun& run = record_.runs[kept->first + r];
      blend_run_copies(canvas, run.y, run.x, run.len, stroke.colour, run.level, copies);
    }
    return;
  }
  const auto& remade = std::get<RemadeParts>(shown);  // a stroke is never painted whole
  const auto outline = stroke_outline(stroke.a, stroke.b, stroke.width);
  if (!outline || !line_.take_polygon(*outline)) return;
  for (std::int32_t y = remade.rows.first; y < remade.rows.end; ++y) {
    if (!line_.read(y, line_row_)) continue;
    for (std::int32_t w = line_row_.first_word; w < line_row_.end_word; ++w) {
      std::uint64_t bits = line_row_.ink[std::size_t(w)];
      while (bits != 0) {
        const int first = std::countr_zero(bits);
        const int end = line_row_.level_run_end(bits, w, first);
        const std::int32_t x = w * 64 + first;
        blend_run_copies(canvas, y, x, end - first, stroke.colour, line_row_.level[std::size_t(x)],
                         copies);
        bits &= ~bits_between(first, end);
      }
    }
  }
}

DrawResult VisiblePainter::paint_text(const Shown& shown, const TextOp& text) {
  ++tally_.node_parts_painted;
  nodes_.forget_pieces();  // its layout is not theirs
  if (const auto* kept = std::get_if<KeptParts>(&shown)) {
    ink_.paint_kept(*kept, text.look().colour);
  } else if (const auto* remade = std::get_if<RemadeParts>(&shown)) {
    ink_.paint_label(text, *remade);
  } else {
    return render_text(ink_.plain_canvas(), text.text(), text.look(), text.at().x, text.at().y);
  }
  return {};
}

// A labelled disc remade whose label right after it shows remade is a node,
// painted by node_runs. False, having painted nothing, when it is not.
bool VisiblePainter::paint_node(std::size_t k, const Shown& disc_shown, const DiscOp& disc) {
  const auto* disc_remade = std::get_if<RemadeParts>(&disc_shown);
  const std::deque<ShownOp>& shown = record_.shown;
  if (!disc.labelled || k == 0 || disc_remade == nullptr ||
      shown[k - 1].index() != shown[k].index() + 1) {
    return false;
  }
  const Shown label_shown = shown[k - 1].shown();
  const auto* label_remade = std::get_if<RemadeParts>(&label_shown);
  if (label_remade == nullptr) return false;
  list_.op(shown[k - 1].index(), label_op_);
  if (label_op_.kind != PaintOp::Kind::kText) return false;
  tally_.node_parts_painted += 2;
  nodes_.paint(disc, *disc_remade, label_op_.text, *label_remade);
  return true;
}

}  // namespace

DrawResult paint_visible(Canvas& canvas, const PaintList& list, const StrokeHints* hints,
                         VisibleCounts* counts, std::size_t kept_run_budget) {
  VisibleCounts local;
  VisibleCounts& tally = counts != nullptr ? *counts : local;
  tally = VisibleCounts{};
  VisiblePainter painter(canvas, list, tally);
  if (!painter.walk_back(hints, kept_run_budget)) {
    tally = VisibleCounts{};
    return paint_in_order(canvas, list);
  }
  tally.culled = true;
  return painter.paint();
}

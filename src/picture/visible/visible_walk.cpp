#include "picture/visible/visible_walk.h"

#include <algorithm>

#include "picture/shapes.h"

namespace {

// A run of one stroke painted again and again needs one judgement: each
// copy masks no pixel that the copy after it did not, so every copy but the
// last is judged against the same mask and shows alike. Operation `index`
// shows as the copy after it: that copy's entry, if it has one, grows toward
// the front.
void show_as_copy_after(ShownRecord& record, std::size_t index) {
  if (!record.shown.empty() && record.shown.back().index() == index + 1) {
    record.shown.back().set_index(index);
    std::deque<CopyRun>& runs = record.copy_runs;
    if (runs.empty() || runs.back().index != index + 1) {
      runs.push_back(CopyRun{index, 2});
    } else {
      runs.back().index = index;
      ++runs.back().copies;
    }
  }
}

}  // namespace

bool VisibleWalk::walk_back() {
  const std::size_t total = list_.size();
  if (total >= kMostShownIndex) return false;
  for (std::size_t index = total; index-- > 0;) {
    if (watching_ && mask_.watched_all_covered()) {
      // No stroke can show any more: those before this one are passed over.
      const std::size_t first = hints_->strokes_from(index);
      if (first == 0) break;
      if (first <= index) {
        walked_ += index - first + 1;
        last_stroke_.reset();
        index = first;
        continue;
      }
    }
    ++walked_;
    list_.op(index, op_);
    if (op_.kind == PaintOp::Kind::kNothing) {
      // A connection the rules pass over (to an unknown node, say) paints
      // nothing and masks nothing; a long list may hold millions.
      ++tally_.strokes;
      last_stroke_.reset();
      copies_alike_ = false;
      continue;
    }
    if (op_.kind == PaintOp::Kind::kStroke && last_stroke_ && op_.stroke == *last_stroke_) {
      if (copies_alike_) {
        ++tally_.strokes;
        show_as_copy_after(record_, index);
        continue;
      }
      copies_alike_ = true;
    } else {
      copies_alike_ = false;
    }
    const Judgement judgement = judge(op_);
    if (op_.kind == PaintOp::Kind::kText && judgement.whole && masked_any_) return false;
    if (op_.kind == PaintOp::Kind::kFill || !judgement.whole) masked_any_ = true;
    if (judgement.shows()) record_.shown.emplace_back(index, judgement.shown());
    if (op_.kind == PaintOp::Kind::kStroke) {
      last_stroke_ = op_.stroke;
    } else {
      last_stroke_.reset();
    }
  }
  tally_.strokes_judged = tally_.strokes;
  tally_.strokes += total - walked_;  // those the walk did not reach are strokes
  return true;
}

// What shows of one operation, judged against the mask, which then takes
// the pixels it paints opaque.
Judgement VisibleWalk::judge(const PaintOp& op) {
  Judgement judgement;
  switch (op.kind) {
    case PaintOp::Kind::kNothing:  // passed over by the walk
      break;
    case PaintOp::Kind::kStroke:
      ++tally_.strokes;
      if (!watching_) watch_strokes();
      judgement = strokes_.judge(op.stroke, mask_, inks_.keeping() ? &record_.runs : nullptr);
      break;
    case PaintOp::Kind::kDisc:
      ++tally_.node_parts;
      judgement = inks_.judge_disc(op.disc);
      break;
    case PaintOp::Kind::kText:
      ++tally_.node_parts;
      // Nothing after it hides any of it (as for the verdict, however long):
      // it is not judged. A text whose glyphs cannot all be judged from their
      // ink is painted whole, which is exact only while nothing after it
      // masks (see walk_back).
      judgement.whole = true;
      if (masked_any_) judgement = inks_.judge_text(op.text);
      break;
    case PaintOp::Kind::kFill: {
      const Pane& pane = op.fill.pane;
      const std::int32_t x0 = std::max(pane.x0, 0);
      const std::int32_t x1 = std::min(pane.x1, kCanvasWidth);
      for (std::int32_t y = std::max(pane.y0, 0); y < std::min(pane.y1, kCanvasHeight); ++y) {
        if (x0 < x1) mask_.cover(y, x0, x1 - x0);
      }
      judgement.whole = true;
      break;
    }
  }
  return judgement;
}

// Once every pixel that any stroke of the list could reach is masked, the
// strokes still ahead of the walk are passed over without being made: every
// stroke lies within the list's bound of stroke ends widened by the widest
// stroke's reach, and every pixel it touches has its centre within half a
// pixel's diagonal of that.
void VisibleWalk::watch_strokes() {
  watching_ = true;
  if (hints_ == nullptr) hints_ = &scanned_.emplace(list_);
  const StrokeBounds bounds = hints_->bounds();
  mask_.watch_disc(bounds.centre_x, bounds.centre_y,
                   bounds.radius + stroke_outline_reach(bounds.widest) + kHalfPixelDiagonal);
  mask_.track_bands();
}

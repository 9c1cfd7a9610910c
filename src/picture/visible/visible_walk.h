// The walk back: the operations of a list from the last to the first,
// judged against a mask of the pixels that the operations after them paint
// opaque. What shows of each goes into a ShownRecord for the painting.
#pragma once

#include <cstddef>
#include <optional>

#include "picture/paint_list.h"
#include "picture/visible/coverage_mask.h"
#include "picture/visible/ink_atlas.h"
#include "picture/visible/ink_judge.h"
#include "picture/visible/shown_record.h"
#include "picture/visible/stroke_hints.h"
#include "picture/visible/stroke_judge.h"
#include "picture/visible/visible_painter.h"

class VisibleWalk {
 public:
  /// Without `hints`, they are found from the list when a stroke is met.
  VisibleWalk(const PaintList& list, const StrokeHints* hints, InkAtlas& atlas, ShownRecord& record,
              VisibleCounts& tally, std::size_t kept_run_budget)
      : list_(list),
        hints_(hints),
        record_(record),
        tally_(tally),
        inks_(mask_, atlas, record, kept_run_budget) {}

  /// Walks the whole list back; false when a text that may fail comes
  /// before an operation that masks, or the list is too long for the
  /// records, so that the list must be painted in order.
  bool walk_back();

 private:
  Judgement judge(const PaintOp& op);
  void watch_strokes();

  const PaintList& list_;
  const StrokeHints* hints_;  // once strokes are watched
  std::optional<ScannedStrokes> scanned_;
  ShownRecord& record_;
  VisibleCounts& tally_;
  CoverageMask mask_;
  StrokeJudge strokes_;
  InkJudge inks_;
  PaintOp op_;               // the operation at hand, remade for each
  std::size_t walked_ = 0;   // operations walked or passed over
  bool masked_any_ = false;  // whether any operation walked may have masked a pixel
  bool watching_ = false;    // whether the strokes' reach is watched
  // The stroke walked last, when the operation walked last was one, and
  // whether it is a copy of the one after it, judged as all copies before
  // it show.
  std::optional<StrokeOp> last_stroke_;
  bool copies_alike_ = false;
};

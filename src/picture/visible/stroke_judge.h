// Judging a line against the mask of what later operations paint opaque:
// which of its rows show, the runs of pixels that show, and then masking
// the pixels it paints opaque.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/paint_list.h"
#include "picture/visible/coverage_mask.h"
#include "picture/visible/row_ink.h"
#include "picture/visible/shown_record.h"
#include "picture/visible/stroke_reach.h"

class StrokeJudge {
 public:
  /// What shows of `stroke` over `mask`, which then takes the pixels the
  /// stroke paints opaque. With `kept`, the runs that show go there and the
  /// judgement names them; without, it holds the rows that show.
  Judgement judge(const StrokeOp& stroke, CoverageMask& mask, KeptStore<VisibleRun>* kept);

 private:
  void judge_row(const RowInk& row, CoverageMask& mask, KeptStore<VisibleRun>* kept,
                 Judgement& judgement);

  std::vector<RowReach> bands_;
  std::vector<std::int32_t> open_rows_;
  RowInkReader line_;  // the line being judged, row by row
  RowInk row_;
};

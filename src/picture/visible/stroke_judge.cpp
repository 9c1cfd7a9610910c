#include "picture/visible/stroke_judge.h"

#include <algorithm>
#include <bit>

#include "picture/shapes.h"
#include "picture/visible/word_bits.h"

// A line is first judged by cheap bounds of its outline, band by band
// (eight rows): a band whose pixels within its bounds are all masked is
// hidden, and so is each row of the other bands whose pixels within the
// band's bounds are. Only the rows left are rasterised and judged, from the
// line's rows as ink (row_ink.h).
Judgement StrokeJudge::judge(const StrokeOp& stroke, CoverageMask& mask,
                             KeptStore<VisibleRun>* kept) {
  open_rows_.clear();
  stroke_reach(stroke.a, stroke.b, stroke.width, CoverageMask::kBand, bands_);
  for (const RowReach& band : bands_) {
    if (mask.band_full(band.y, band.x0, band.x1)) continue;
    const std::int32_t end = std::min(band.y + CoverageMask::kBand, kCanvasHeight);
    for (std::int32_t y = band.y; y < end; ++y) {
      if (!mask.covered(y, band.x0, band.x1 - band.x0)) open_rows_.push_back(y);
    }
  }
  Judgement judgement;
  if (open_rows_.empty()) return judgement;
  const auto outline = stroke_outline(stroke.a, stroke.b, stroke.width);
  if (!outline || !line_.take_polygon(*outline)) return judgement;
  if (kept != nullptr) judgement.first_kept = std::uint32_t(kept->size());
  for (const std::int32_t y : open_rows_) {
    if (line_.read(y, row_)) judge_row(row_, mask, kept, judgement);
  }
  if (kept != nullptr) judgement.kept_count = std::uint32_t(kept->size() - judgement.first_kept);
  return judgement;
}

// Keeps the runs of a line's row that show, and masks the pixels it paints
// opaque, 64 at a time. The pixels of a line are its own in each row, so
// each word's opaque pixels are masked as soon as the word is judged; where
// nothing of a line shows, its pixels were all masked already. A run kept
// is of pixels of one level; the runs of a row come from the left, so one
// that goes on where the last ended, at its level, extends it.
void StrokeJudge::judge_row(const RowInk& row, CoverageMask& mask, KeptStore<VisibleRun>* kept,
                            Judgement& judgement) {
  const std::int32_t y = row.y;
  const std::uint64_t* const covered = mask.row_words(y);
  bool row_shows = false;
  VisibleRun run{};  // the run being gathered, if len > 0
  for (std::int32_t w = row.first_word; w < row.end_word; ++w) {
    const std::uint64_t ink = row.ink[std::size_t(w)];
    if (ink == 0) continue;
    const std::uint64_t opaque = row.opaque[std::size_t(w)];
    std::uint64_t shows = ink & ~covered[w];
    if (shows != 0) {
      row_shows = true;
      if (kept == nullptr) shows = 0;  // only whether the row shows is wanted
    }
    while (shows != 0) {
      const int first = std::countr_zero(shows);
      const auto x = std::int32_t(w * 64 + first);
      const std::uint16_t level = row.level[std::size_t(x)];
      // The pixels from `first` on that show at the same level.
      const int end = level >= 256 ? first + std::countr_one((shows & opaque) >> first)
                                   : row.level_run_end(shows, w, first);
      const auto len = std::uint16_t(end - first);
      if (run.len > 0 && run.x + run.len == x && run.level == level) {
        run.len = std::uint16_t(run.len + len);
      } else {
        if (run.len > 0) kept->push_back(run);
        run = VisibleRun{std::uint16_t(y), std::uint16_t(x), len, level};
      }
      shows &= ~bits_between(first, end);
    }
    if (opaque != 0) mask.cover_word(y, w, opaque);
  }
  if (run.len > 0) kept->push_back(run);
  if (row_shows) judgement.remade.rows.add(y);
}

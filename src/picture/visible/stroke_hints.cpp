#include "picture/visible/stroke_hints.h"

#include <algorithm>

ScannedStrokes::ScannedStrokes(const PaintList& list) : stroke_or_nothing_(list.size()) {
  std::vector<PixelPoint> ends;
  std::uint32_t widest = 0;
  PaintOp op;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.op(i, op);
    stroke_or_nothing_[i] = op.kind == PaintOp::Kind::kStroke || op.kind == PaintOp::Kind::kNothing;
    if (op.kind != PaintOp::Kind::kStroke) continue;
    ends.push_back(op.stroke.a);
    ends.push_back(op.stroke.b);
    widest = std::max(widest, op.stroke.width);
  }
  bounds_ = bound_of_ends(ends, widest);
}

std::size_t ScannedStrokes::strokes_from(std::size_t index) const {
  if (!stroke_or_nothing_[index]) return index + 1;
  while (index > 0 && stroke_or_nothing_[index - 1]) --index;
  return index;
}

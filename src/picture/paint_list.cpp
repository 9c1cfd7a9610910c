/*
 * Builds the tagged operations of a picture and turns a list of them into pixels. The kind set by
 * each PaintOp::of tells paint_in_order which member to read, and the painter fetches operations
 * by index, one at a time. JoinedPaintList passes such a fetch on to one of its two lists. Texts
 * keep a pointer to their look, so the look must outlive the operation.
 */
#include "picture/paint_list.h"

#include <algorithm>
#include <cmath>

#include "picture/shapes.h"

TextOp TextOp::held(PixelPoint at, std::string_view text, const TextLook& look) {
  TextOp op;
  op.hold(at, text, look);
  return op;
}

void TextOp::hold(PixelPoint at, std::string_view text, const TextLook& look) {
  at_ = at;
  look_ = &look;
  // text() prefers a view whenever it has a place, so a reused operation would go on showing its
  // old viewed text if this were not cleared.
  viewed_ = {};
  // Longer text is cut: of 30 bytes the first 24 are held.
  held_size_ = std::uint8_t(std::min(text.size(), kHeldBytes));
  std::copy_n(text.data(), held_size_, held_);
}

TextOp TextOp::viewing(PixelPoint at, std::string_view text, const TextLook& look) {
  TextOp op;
  op.at_ = at;
  op.look_ = &look;
  // An empty view still needs a place, so that it is told from a held text.
  op.viewed_ = text.data() != nullptr ? text : std::string_view("", 0);
  return op;
}

PaintOp PaintOp::of(const StrokeOp& op) {
  PaintOp p;
  p.kind = Kind::kStroke;
  p.stroke = op;
  return p;
}
PaintOp PaintOp::of(const DiscOp& op) {
  PaintOp p;
  p.kind = Kind::kDisc;
  p.disc = op;
  return p;
}
PaintOp PaintOp::of(const TextOp& op) {
  PaintOp p;
  p.kind = Kind::kText;
  p.text = op;
  return p;
}
PaintOp PaintOp::of(const FillOp& op) {
  PaintOp p;
  p.kind = Kind::kFill;
  p.fill = op;
  return p;
}

void JoinedPaintList::op(std::size_t index, PaintOp& out) const {
  // With 3 operations in the first list, index 5 becomes index 2 of the second.
  if (index < first_size_) {
    first_.op(index, out);
  } else {
    second_.op(index - first_size_, out);
  }
}

StrokeBounds bound_of_ends(std::span<const PixelPoint> ends, std::uint32_t widest) {
  StrokeBounds bounds;
  if (ends.empty()) return bounds;
  // Starting from a real end rather than 0 keeps the origin from stretching the box.
  double x0 = ends[0].x, x1 = ends[0].x, y0 = ends[0].y, y1 = ends[0].y;
  for (const PixelPoint p : ends) {
    x0 = std::min(x0, double(p.x));
    x1 = std::max(x1, double(p.x));
    y0 = std::min(y0, double(p.y));
    y1 = std::max(y1, double(p.y));
  }
  bounds.any = true;
  bounds.centre_x = (x0 + x1) / 2.0;
  bounds.centre_y = (y0 + y1) / 2.0;
  // The squares of the distances are exact: the coordinates are whole or
  // halves, and far below 2^26.
  double farthest = 0.0;
  // A second pass is needed because the centre is known only once the whole box is. Ends (0, 0)
  // and (6, 8) give centre (3, 4), farthest 25 and radius 5.
  for (const PixelPoint p : ends) {
    const double dx = p.x - bounds.centre_x;
    const double dy = p.y - bounds.centre_y;
    farthest = std::max(farthest, dx * dx + dy * dy);
  }
  bounds.radius = std::sqrt(farthest);
  bounds.widest = widest;
  return bounds;
}

DrawResult paint_in_order(Canvas& canvas, const PaintList& list) {
  ShapeRasteriser shapes;
  // Reused for every fetch, so members other than the one kind names may be left from earlier
  // operations.
  PaintOp op;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.op(i, op);
    switch (op.kind) {
      case PaintOp::Kind::kNothing:
        break;
      case PaintOp::Kind::kStroke:
        blend_spans(canvas, shapes.stroke(op.stroke.a, op.stroke.b, op.stroke.width),
                    op.stroke.colour);
        break;
      case PaintOp::Kind::kDisc:
        blend_spans(canvas, shapes.disc(op.disc.centre, op.disc.radius), op.disc.colour);
        break;
      case PaintOp::Kind::kText:
        if (auto drawn =
                render_text(canvas, op.text.text(), op.text.look(), op.text.at().x, op.text.at().y);
            !drawn) {
          return drawn;
        }
        break;
      case PaintOp::Kind::kFill:
        fill_rect(canvas, {op.fill.pane.x0, op.fill.pane.y0}, {op.fill.pane.x1, op.fill.pane.y1},
                  op.fill.colour.red, op.fill.colour.green, op.fill.colour.blue);
        break;
    }
  }
  return {};
}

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
  viewed_ = {};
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

StrokeBounds HeldPaintList::stroke_bounds() const {
  std::vector<PixelPoint> ends;
  std::uint32_t widest = 0;
  for (const PaintOp& op : ops_) {
    if (op.kind != PaintOp::Kind::kStroke) continue;
    ends.push_back(op.stroke.a);
    ends.push_back(op.stroke.b);
    widest = std::max(widest, op.stroke.width);
  }
  return bound_of_ends(ends, widest);
}

std::size_t HeldPaintList::strokes_from(std::size_t index) const {
  const auto stroke_or_nothing = [this](std::size_t i) {
    return ops_[i].kind == PaintOp::Kind::kStroke || ops_[i].kind == PaintOp::Kind::kNothing;
  };
  if (!stroke_or_nothing(index)) return index + 1;
  while (index > 0 && stroke_or_nothing(index - 1)) --index;
  return index;
}

void JoinedPaintList::op(std::size_t index, PaintOp& out) const {
  if (index < first_size_) {
    first_.op(index, out);
  } else {
    second_.op(index - first_size_, out);
  }
}

StrokeBounds JoinedPaintList::stroke_bounds() const {
  return join_bounds(first_.stroke_bounds(), second_.stroke_bounds());
}

std::size_t JoinedPaintList::strokes_from(std::size_t index) const {
  const std::size_t joint = first_size_;
  if (index < joint) return first_.strokes_from(index);
  const std::size_t from = joint + second_.strokes_from(index - joint);
  // A run from the start of the second list goes on into the first.
  if (from != joint || joint == 0) return from;
  const std::size_t before = first_.strokes_from(joint - 1);
  return before < joint ? before : joint;
}

StrokeBounds bound_of_ends(std::span<const PixelPoint> ends, std::uint32_t widest) {
  StrokeBounds bounds;
  if (ends.empty()) return bounds;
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
  for (const PixelPoint p : ends) {
    const double dx = p.x - bounds.centre_x;
    const double dy = p.y - bounds.centre_y;
    farthest = std::max(farthest, dx * dx + dy * dy);
  }
  bounds.radius = std::sqrt(farthest);
  bounds.widest = widest;
  return bounds;
}

StrokeBounds join_bounds(const StrokeBounds& a, const StrokeBounds& b) {
  if (!a.any) return b;
  if (!b.any) return a;
  // The circle around the midpoint of the centres that holds both circles.
  StrokeBounds joined;
  joined.any = true;
  joined.centre_x = (a.centre_x + b.centre_x) / 2.0;
  joined.centre_y = (a.centre_y + b.centre_y) / 2.0;
  // hypot's last bit may differ between C libraries; the margin below holds
  // that too, and a bound only decides what is looked at, never a pixel.
  const double half_apart = std::hypot(a.centre_x - b.centre_x, a.centre_y - b.centre_y) / 2.0;
  joined.radius = (half_apart + std::max(a.radius, b.radius)) * (1.0 + 1e-12) + 1e-9;
  joined.widest = std::max(a.widest, b.widest);
  return joined;
}

DrawResult paint_in_order(Canvas& canvas, const PaintList& list) {
  ShapeRasteriser shapes;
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

#include "picture/graph_paint.h"

#include <algorithm>
#include <charconv>

GraphStyle graph_style() {
  return GraphStyle(TextLook(FontRequest("sans-serif", 40.0, FaceStyle::kBold), kNearWhite));
}

GraphPaintList::GraphPaintList(const NodeList& nodes, const Path& path, const Positions& positions,
                               const Chart& chart, const GraphStyle& style)
    : nodes_(nodes),
      positions_(positions),
      style_(style),
      edges_(nodes.all_neighbors().size()),
      steps_(path.size() < 2 ? 0 : path.size() - 1),
      record_pixels_(positions.records()),
      path_records_(path.size()),
      record_on_path_(positions.records(), false) {
  for (std::size_t r = 0; r < record_pixels_.size(); ++r) {
    const LogicalPoint at = positions.place_of_record(r);
    record_pixels_[r] = to_pixel(chart, at.x, at.y);
  }
  for (std::size_t k = 0; k < path.size(); ++k) {
    const auto record = positions.record_of(path[k]);
    path_records_[k] = record ? *record : kNoRecord;
    if (record) record_on_path_[*record] = true;
  }
}

void GraphPaintList::op(std::size_t index, PaintOp& out) const {
  if (index < edges_) {
    const auto to = positions_.record_of(nodes_.all_neighbors()[index]);
    if (!to) {
      out.kind = PaintOp::Kind::kNothing;
      return;
    }
    out.kind = PaintOp::Kind::kStroke;
    out.stroke = StrokeOp{record_pixels_[place_record(nodes_.record_of_neighbor(index))],
                          record_pixels_[*to], style_.edge_width, style_.edge_colour};
    return;
  }
  index -= edges_;
  if (index < steps_) {
    const std::size_t from = path_records_[index];
    const std::size_t to = path_records_[index + 1];
    if (from == kNoRecord || to == kNoRecord) {
      out.kind = PaintOp::Kind::kNothing;
      return;
    }
    out.kind = PaintOp::Kind::kStroke;
    out.stroke =
        StrokeOp{record_pixels_[from], record_pixels_[to], style_.cycle_width, style_.cycle_colour};
    return;
  }
  index -= steps_;
  const std::size_t node = index / 2;
  const std::size_t record = place_record(node);
  const PixelPoint centre = record_pixels_[record];
  if (index % 2 == 0) {
    out.kind = PaintOp::Kind::kDisc;
    out.disc = DiscOp{centre, style_.disc_radius,
                      record_on_path_[record] ? style_.disc_on_path : style_.disc_off_path};
    return;
  }
  // The id in decimal: 2^64 - 1 has 20 digits.
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, nodes_.ids()[node]);
  out.kind = PaintOp::Kind::kText;
  out.text =
      TextOp::held({centre.x + style_.label_offset.x, centre.y + style_.label_offset.y},
                   std::string_view(digits, std::size_t(written.ptr - digits)), style_.label_look);
}

StrokeBounds GraphPaintList::stroke_bounds() const {
  // Every stroke runs between two records' places.
  return bound_of_ends(record_pixels_, std::max(style_.edge_width, style_.cycle_width));
}

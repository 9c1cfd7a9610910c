/*
 * Presents a graph as a numbered list of painting operations that are built on request, not
 * stored. The constructor works out what they share, namely each record's pixel and the records on
 * the path, and op() turns an index into one operation from that. Although const, op() updates a
 * remembered neighbour lookup, so one list must not be read by several threads at once.
 */
#include "picture/graph_paint.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Guards the narrowing casts in the constructor: 32767 passes, 32768 does not.
bool fits_16_bits(std::int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

}  // namespace

GraphStyle graph_style() {
  return GraphStyle(TextLook(FontRequest("sans-serif", 40.0, FaceStyle::kBold), kNearWhite));
}

// Listed neighbours and path steps are counted before any id is looked up. A path of 5 ids gives 4
// steps; one of fewer than 2 gives none, which also keeps the subtraction from wrapping.
GraphPaintList::GraphPaintList(const NodeList& nodes, const Path& path, const Positions& positions,
                               const Chart& chart, const GraphStyle& style)
    : nodes_(nodes),
      positions_(positions),
      style_(style),
      edges_(nodes.all_neighbors().size()),
      steps_(path.size() < 2 ? 0 : path.size() - 1),
      path_records_(path.size()),
      record_on_path_(positions.records(), false) {
  std::vector<PixelPoint> pixels = circle_pixels(chart, positions.records());
  bool narrow = true;
  for (const PixelPoint& pixel : pixels) {
    narrow = narrow && fits_16_bits(pixel.x) && fits_16_bits(pixel.y);
  }
  // Every stroke runs between two records' places.
  stroke_bounds_ = bound_of_ends(pixels, std::max(style_.edge_width, style_.cycle_width));
  // One coordinate out of range sends all pixels to the wide vector. Just one vector is filled,
  // and record_pixel chooses by whether the wide one is empty.
  if (narrow) {
    narrow_pixels_.resize(pixels.size());
    for (std::size_t r = 0; r < pixels.size(); ++r) {
      narrow_pixels_[r] = {std::int16_t(pixels[r].x), std::int16_t(pixels[r].y)};
    }
  } else {
    wide_pixels_ = std::move(pixels);
  }
  // A long path's ids are looked up in no order: loading the slot of an id
  // some steps ahead hides most of the wait for memory.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (k + kAhead < path.size()) positions.prefetch(path[k + kAhead]);
    const auto record = positions.record_of(path[k]);
    // An id without a record keeps its slot, so step k still joins entries k and k + 1.
    path_records_[k] = record ? *record : kNoRecord;
    if (record) record_on_path_[*record] = true;
  }
}

// Writes only the kind and the member that goes with it; other members of `out` may keep an
// earlier operation's values.
void GraphPaintList::op(std::size_t index, PaintOp& out) const {
  if (index < edges_) {
    const std::uint64_t id = nodes_.all_neighbors()[index];
    // The flag is needed because 0, the initial id, can also be a real one.
    if (!last_neighbor_.known || id != last_neighbor_.id) {
      last_neighbor_ = {true, id, positions_.record_of(id)};
    }
    const std::optional<std::size_t> to = last_neighbor_.record;
    if (!to) {
      // A passed-over line still takes up its index, so size() and later indices hold without
      // lookups.
      out.kind = PaintOp::Kind::kNothing;
      return;
    }
    out.kind = PaintOp::Kind::kStroke;
    out.stroke = StrokeOp{record_pixel(place_record(nodes_.record_of_neighbor(index))),
                          record_pixel(*to), style_.edge_width, style_.edge_colour};
    return;
  }
  // With 10 edges and 4 steps, index 17 becomes 7, then 3: node 1, and being odd, its label.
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
        StrokeOp{record_pixel(from), record_pixel(to), style_.cycle_width, style_.cycle_colour};
    return;
  }
  index -= steps_;
  const std::size_t node = index / 2;
  const std::size_t record = place_record(node);
  const PixelPoint centre = record_pixel(record);
  if (index % 2 == 0) {
    out.kind = PaintOp::Kind::kDisc;
    out.disc = DiscOp{centre, style_.disc_radius,
                      record_on_path_[record] ? style_.disc_on_path : style_.disc_off_path, true};
    return;
  }
  // The id in decimal: 2^64 - 1 has 20 digits.
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, nodes_.ids()[node]);
  out.kind = PaintOp::Kind::kText;
  out.text.hold({centre.x + style_.label_offset.x, centre.y + style_.label_offset.y},
                std::string_view(digits, std::size_t(written.ptr - digits)), style_.label_look);
}

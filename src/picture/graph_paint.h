// The rules of the graph's picture, in one place: which lines, discs and
// labels are painted, in which order, colour and size, and which ids are
// passed over. They make the graph's paint list; the painters turn it into
// pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "graph.h"
#include "picture/canvas.h"
#include "picture/layout.h"
#include "picture/paint_list.h"
#include "picture/text.h"

constexpr OpaqueColour kGrey{72, 72, 68};          // edge lines, discs off the path
constexpr OpaqueColour kOrange{217, 119, 87};      // cycle lines, discs on the path
constexpr OpaqueColour kNearWhite{250, 249, 245};  // node labels and the verdict

/// How the graph is drawn: colours, line widths and the node marker.
struct GraphStyle {
  explicit GraphStyle(TextLook look) : label_look(std::move(look)) {}

  OpaqueColour edge_colour = kGrey;
  std::uint32_t edge_width = 4;  // pixels
  OpaqueColour cycle_colour = kOrange;
  std::uint32_t cycle_width = 5;  // pixels
  OpaqueColour disc_on_path = kOrange;
  OpaqueColour disc_off_path = kGrey;
  std::int32_t disc_radius = 30;      // pixels
  PixelPoint label_offset{-10, -10};  // from the disc's centre to the label's top-left corner
  TextLook label_look;
};

/// The graph's own style: grey lines 4 pixels wide, the cycle in orange 5
/// pixels wide, discs of radius 30, and labels in "sans-serif" bold of size
/// 40, near-white, 10 pixels left of and above the disc's centre.
GraphStyle graph_style();

/// The graph's paint list, in this order:
/// 1. each listed connection, record by record in file order and each list
///    in its order, as a stroke in the edge colour and width from the
///    record's place to the neighbour's; one to an id that heads no record
///    is passed over;
/// 2. each step of the path as a stroke in the cycle colour and width; a step
///    with an end that heads no record is passed over;
/// 3. for each record in file order, its disc (on-path colour when its id is
///    anywhere on the path) and then its label, the id in decimal.
/// A record's place is the place of the last record with its id. The list
/// refers to its arguments, which must outlive it; `positions` must be
/// place_on_circle(nodes.ids()).
class GraphPaintList final : public PaintList {
 public:
  GraphPaintList(const NodeList& nodes, const Path& path, const Positions& positions,
                 const Chart& chart, const GraphStyle& style);

  std::size_t size() const override { return edges_ + steps_ + 2 * nodes_.size(); }
  void op(std::size_t index, PaintOp& out) const override;
  /// The operations before this one are its strokes and those passed over;
  /// there are none after.
  std::size_t strokes_end() const { return edges_ + steps_; }
  /// Where its strokes lie, found without making them: the circle that
  /// holds every record's place (each stroke's ends are places), and the
  /// wider of the two line widths.
  StrokeBounds stroke_bounds() const { return stroke_bounds_; }

 private:
  static constexpr std::size_t kNoRecord = ~std::size_t{0};

  // The record whose place node `node` takes: its own, unless ids repeat.
  std::size_t place_record(std::size_t node) const { return positions_.place_record(node); }
  PixelPoint record_pixel(std::size_t record) const {
    if (!wide_pixels_.empty()) return wide_pixels_[record];
    return PixelPoint{narrow_pixels_[record].x, narrow_pixels_[record].y};
  }

  struct NarrowPixel {
    std::int16_t x = 0;
    std::int16_t y = 0;
  };

  const NodeList& nodes_;
  const Positions& positions_;
  const GraphStyle& style_;
  std::size_t edges_ = 0;
  std::size_t steps_ = 0;
  // The pixel of each record's own place: in 16-bit coordinates when all of
  // them fit (on the program's canvas they do), else in the wide vector.
  std::vector<NarrowPixel> narrow_pixels_;
  std::vector<PixelPoint> wide_pixels_;
  StrokeBounds stroke_bounds_;             // of all the places
  // The neighbour looked up last, and its record: the lines of a node to
  // one neighbour again and again, or of many nodes to one id, look it up
  // once.
  struct Neighbor {
    bool known = false;
    std::uint64_t id = 0;
    std::optional<std::size_t> record;
  };
  mutable Neighbor last_neighbor_;
  std::vector<std::size_t> path_records_;  // the record of each path id's place, or kNoRecord
  std::vector<bool> record_on_path_;       // whether a record's place is on the path
};

// Where each node sits in the graph chart: evenly spaced on a circle of
// radius 300 around (400, 400), in logical chart units, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "id_table.h"
#include "picture/canvas.h"

/// A point in logical chart units (0 to 800 on both axes, y growing upward).
struct LogicalPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(LogicalPoint, LogicalPoint) = default;
};

/// The angle of record `record` of `records` on the circle, in radians:
/// record * 2pi / records, multiplied first (see place_on_circle).
double circle_angle(std::size_t record, std::size_t records);

/// The place of record `record` of `records` on the circle (see
/// place_on_circle); record < records.
LogicalPoint circle_place(std::size_t record, std::size_t records);

/// The pixel of each place on the circle, in record order:
/// to_pixel(chart, x, y) of circle_place(r, records) for each r.
std::vector<PixelPoint> circle_pixels(const Chart& chart, std::size_t records);

/// Node id -> logical position, with exact lookup of 64-bit ids. The places
/// are not stored: each is worked out from its record's index when asked.
class Positions {
 public:
  explicit Positions(RecordIndex index) : index_(std::move(index)) {}

  /// The position of `id`, or nothing when no record carries that id.
  std::optional<LogicalPoint> find(std::uint64_t id) const {
    const std::optional<std::size_t> at = index_.last_record(id);
    if (!at) return std::nullopt;
    return place_of_record(*at);
  }
  /// The index of the record whose place `id` has (the last record with
  /// that id, counted from 0 in file order), or nothing.
  std::optional<std::size_t> record_of(std::uint64_t id) const { return index_.last_record(id); }
  /// Starts loading what record_of(id) reads first, for a lookup some
  /// steps later.
  [[gnu::always_inline]] void prefetch(std::uint64_t id) const { index_.prefetch(id); }
  /// The record whose place record `record` takes: the last with its id.
  std::size_t place_record(std::size_t record) const { return index_.last_of_record(record); }
  /// The place given to record `record` (counted from 0 in file order) on
  /// the circle; record < records().
  LogicalPoint place_of_record(std::size_t record) const {
    return circle_place(record, index_.records());
  }
  /// The number of records, repeated ids included.
  std::size_t records() const { return index_.records(); }
  /// The number of distinct ids.
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.size() == 0; }

 private:
  RecordIndex index_;
};

/// Places the records, given by their ids in file order (duplicates
/// included), on the circle: record i of n at the angle i * 2pi / n, the first
/// at (700, 400), the others following in the direction of growing y. A
/// duplicated id keeps the place of its last record.
Positions place_on_circle(std::span<const std::uint64_t> ids);
/// The same, for records already indexed by id.
Positions place_on_circle(RecordIndex index);

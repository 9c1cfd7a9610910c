// Where each node sits in the graph chart: evenly spaced on a circle of
// radius 300 around (400, 400), in logical chart units, in file order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "id_table.h"

/// A point in logical chart units (0 to 800 on both axes, y growing upward).
struct LogicalPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(LogicalPoint, LogicalPoint) = default;
};

/// Node id -> logical position, with exact lookup of 64-bit ids.
class Positions {
 public:
  explicit Positions(std::size_t expected = 0) : index_(expected) { points_.reserve(expected); }

  /// Enters `id` at `point`, replacing any earlier position of that id.
  void insert(std::uint64_t id, LogicalPoint point) {
    index_.insert_last(id, points_.size());
    points_.push_back(point);
  }
  /// The position of `id`, or nothing when no record carries that id.
  std::optional<LogicalPoint> find(std::uint64_t id) const {
    const std::optional<std::uint64_t> at = index_.find(id);
    if (!at) return std::nullopt;
    return points_[*at];
  }
  /// The index of the record whose place `id` has (the last record with
  /// that id, counted from 0 in file order), or nothing.
  std::optional<std::size_t> record_of(std::uint64_t id) const {
    const std::optional<std::uint64_t> at = index_.find(id);
    if (!at) return std::nullopt;
    return static_cast<std::size_t>(*at);
  }
  /// The place given to record `record` (counted from 0 in insertion order)
  /// when it was entered; record < records().
  LogicalPoint place_of_record(std::size_t record) const { return points_[record]; }
  /// The number of records entered, repeated ids included.
  std::size_t records() const { return points_.size(); }
  /// The number of distinct ids.
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.size() == 0; }

 private:
  IdTable index_;
  // One point per insertion; the table points at the latest one of each id.
  std::vector<LogicalPoint> points_;
};

/// Places the records, given by their ids in file order (duplicates
/// included), on the circle: record i of n at the angle i * 2pi / n, the first
/// at (700, 400), the others following in the direction of growing y. A
/// duplicated id keeps the place of its last record.
Positions place_on_circle(std::span<const std::uint64_t> ids);

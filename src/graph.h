// The graph as read from the data file: node records in file order, each an
// id and its neighbours, and the candidate cycle. parse_id and read_graph
// turn text into these; they take text, not files, so tests pass strings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

/// One node record: its id and the ids it connects to, in the order written.
/// A view into the NodeList that holds it.
struct Node {
  std::uint64_t id = 0;
  std::span<const std::uint64_t> neighbors;
};

/// The node records in file order, duplicates included. All neighbour lists
/// share one buffer, so a million records cost three allocations, not a
/// million. Where each list ends is kept in 32 bits while the neighbours
/// number at most 2^32 - 1, and in 64 bits from the record that passes that.
class NodeList {
 public:
  NodeList() = default;
  /// A list that keeps its bounds in 32 bits only while its neighbours
  /// number at most `narrow_limit` (which is below 2^32); for tests of the
  /// 64-bit bounds.
  explicit NodeList(std::size_t narrow_limit) : narrow_limit_(narrow_limit) {}

  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  Node operator[](std::size_t i) const {
    const std::size_t first = count_before(i);
    return Node{ids_[i], std::span(neighbors_).subspan(first, end_of(i) - first)};
  }
  /// The record ids in file order.
  std::span<const std::uint64_t> ids() const { return ids_; }
  /// All neighbour lists one after the other, in file order.
  std::span<const std::uint64_t> all_neighbors() const { return neighbors_; }
  /// Hints that record `i`'s list will soon be read: asks the processor to
  /// load its id and where its bounds are kept, and then (once those have
  /// arrived) the list's start. Changes no result. Inlined always, as
  /// IdTable::prefetch is.
  [[gnu::always_inline]] void prefetch_bounds(std::size_t i) const {
    __builtin_prefetch(&ids_[i]);
    if (wide_) {
      __builtin_prefetch(&wide_ends_[i]);
      if (i != 0) __builtin_prefetch(&wide_ends_[i - 1]);
    } else {
      __builtin_prefetch(&narrow_ends_[i]);
      if (i != 0) __builtin_prefetch(&narrow_ends_[i - 1]);
    }
  }
  [[gnu::always_inline]] void prefetch_neighbors(std::size_t i) const {
    __builtin_prefetch(neighbors_.data() + count_before(i));
  }
  /// The record whose list holds entry `k` of all_neighbors().
  std::size_t record_of_neighbor(std::size_t k) const {
    if (wide_)
      return std::size_t(std::upper_bound(wide_ends_.begin(), wide_ends_.end(), k) -
                         wide_ends_.begin());
    return std::size_t(std::upper_bound(narrow_ends_.begin(), narrow_ends_.end(), k) -
                       narrow_ends_.begin());
  }

  /// Appends a record whose neighbours are the ids added since the previous
  /// record ended.
  void end_record(std::uint64_t id) {
    ids_.push_back(id);
    if (!wide_ && neighbors_.size() > narrow_limit_) widen();
    if (wide_) {
      wide_ends_.push_back(neighbors_.size());
    } else {
      narrow_ends_.push_back(static_cast<std::uint32_t>(neighbors_.size()));
    }
  }
  void add_neighbor(std::uint64_t id) { neighbors_.push_back(id); }
  /// Drops the neighbours added since the last record ended.
  void discard_open_record() { neighbors_.resize(ids_.empty() ? 0 : end_of(ids_.size() - 1)); }
  /// Makes room for `records` records and `neighbors` neighbours.
  void reserve(std::size_t records, std::size_t neighbors) {
    if (!wide_ && neighbors > narrow_limit_) widen();
    ids_.reserve(records);
    if (wide_) {
      wide_ends_.reserve(records);
    } else {
      narrow_ends_.reserve(records);
    }
    neighbors_.reserve(neighbors);
  }

 private:
  std::size_t end_of(std::size_t i) const { return wide_ ? wide_ends_[i] : narrow_ends_[i]; }
  std::size_t count_before(std::size_t i) const { return i == 0 ? 0 : end_of(i - 1); }
  void widen() {
    wide_ends_.assign(narrow_ends_.begin(), narrow_ends_.end());
    narrow_ends_ = {};
    wide_ = true;
  }

  std::vector<std::uint64_t> ids_;
  // One past each record's last neighbour, in one of the two.
  std::vector<std::uint32_t> narrow_ends_;
  std::vector<std::uint64_t> wide_ends_;
  bool wide_ = false;
  std::size_t narrow_limit_ = UINT32_MAX;
  std::vector<std::uint64_t> neighbors_;
};

using Path = std::vector<std::uint64_t>;

struct Graph {
  NodeList nodes;
  Path path;  // ids of the last path line; empty without one
};

enum class NumberFailureKind { kEmpty, kInvalidDigit, kTooLarge };

/// Reads an optional '+' and one or more decimal digits, at most 2^64 - 1.
/// The first offending character decides the kind.
Result<std::uint64_t, NumberFailureKind> parse_id(std::string_view piece);

/// Where in a line a number stood.
enum class PieceRole { kNodeId, kNeighbor, kPathId };

/// A number that could not be read, and where.
struct ReadFailure {
  NumberFailureKind kind = NumberFailureKind::kEmpty;
  PieceRole role = PieceRole::kNodeId;
  std::size_t line_number = 0;   // counted from 1
  std::size_t column = 0;        // byte of the line where the piece starts, from 1
  std::string piece;             // as written, possibly shortened for display
  std::size_t piece_length = 0;  // bytes of the whole piece
};

/// Turns the text into node records and the path: lines holding a colon are
/// node lines, lines with a comma but no colon are path lines (the last one
/// wins), all others are skipped. Stops at the first malformed number.
Result<Graph, ReadFailure> read_graph(std::string_view text);

/// For people: "./Data.txt:3:5: ..." with the kind, the piece and hints.
std::string describe(const ReadFailure& failure);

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
/// million.
class NodeList {
 public:
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  Node operator[](std::size_t i) const {
    const std::size_t first = count_before(i);
    return Node{ids_[i], std::span(neighbors_).subspan(first, ends_[i] - first)};
  }
  /// The record ids in file order.
  std::span<const std::uint64_t> ids() const { return ids_; }
  /// All neighbour lists one after the other, in file order.
  std::span<const std::uint64_t> all_neighbors() const { return neighbors_; }
  /// Hints that record `i`'s list will soon be read: asks the processor to
  /// load its id and where its bounds are kept, and then (once those have
  /// arrived) the list's start. Changes no result.
  void prefetch_bounds(std::size_t i) const {
    __builtin_prefetch(&ids_[i]);
    __builtin_prefetch(&ends_[i]);
    if (i != 0) __builtin_prefetch(&ends_[i - 1]);
  }
  void prefetch_neighbors(std::size_t i) const {
    __builtin_prefetch(neighbors_.data() + count_before(i));
  }
  /// The record whose list holds entry `k` of all_neighbors().
  std::size_t record_of_neighbor(std::size_t k) const {
    return std::size_t(std::upper_bound(ends_.begin(), ends_.end(), k) - ends_.begin());
  }

  /// Appends a record whose neighbours are the ids added since the previous
  /// record ended.
  void end_record(std::uint64_t id) {
    ids_.push_back(id);
    ends_.push_back(neighbors_.size());
  }
  void add_neighbor(std::uint64_t id) { neighbors_.push_back(id); }
  /// Drops the neighbours added since the last record ended.
  void discard_open_record() { neighbors_.resize(ends_.empty() ? 0 : ends_.back()); }
  void reserve(std::size_t records, std::size_t neighbors) {
    ids_.reserve(records);
    ends_.reserve(records);
    neighbors_.reserve(neighbors);
  }

 private:
  std::size_t count_before(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }

  std::vector<std::uint64_t> ids_;
  std::vector<std::uint64_t> ends_;  // one past each record's last neighbour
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

#include "cycle_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "data_file.h"

namespace {

// The tests that need no lookup: an empty path, an open one, a single id.
std::optional<Result<CycleCheck, EmptyPath>> check_without_lookup(const Path& path) {
  if (path.empty()) return Unexpected(EmptyPath{});
  if (path.back() != path.front()) return CycleCheck{false, CheckMessage::kNone};
  if (path.size() == 1) return CycleCheck{true, CheckMessage::kNone};
  return std::nullopt;
}

}  // namespace

Result<CycleCheck, EmptyPath> check_cycle(const NodeList& nodes, const Path& path) {
  if (auto decided = check_without_lookup(path)) return std::move(*decided);
  return check_cycle(nodes, path, RecordIndex(nodes.ids()));
}

// The steps' lookups land anywhere in the table and the node list, so each
// would wait for memory in turn. They are started ahead instead, in three
// stages kStage steps apart: the table slot of a path id, then its likely
// first record (the slot has arrived; its tag matches the id's) with that
// record's id and where its list is bounded, then the list itself. The test
// of a step confirms the record's id, which has arrived, and reads the list;
// a ring keeps the records of the steps resolved ahead. Looking ahead past a
// failing step only loads memory: the tests still stop at the first failure.
Result<CycleCheck, EmptyPath> check_cycle(const NodeList& nodes, const Path& path,
                                          const RecordIndex& index) {
  if (auto decided = check_without_lookup(path)) return std::move(*decided);

  constexpr std::size_t kStage = 16;
  constexpr std::size_t kRing = 4 * kStage;  // more than the 2 * kStage steps resolved ahead
  constexpr std::size_t kNoRecord = ~std::size_t{0};
  std::array<std::size_t, kRing> ahead{};  // the first record of path[j] at j % kRing
  const std::size_t steps = path.size() - 1;
  const auto resolve = [&](std::size_t j) {
    const auto record = index.likely_first_record(path[j]);
    ahead[j % kRing] = record ? *record : kNoRecord;
    if (record) nodes.prefetch_bounds(*record);
  };
  for (std::size_t j = 0; j < std::min(steps, 2 * kStage); ++j) resolve(j);

  // Every id in `visited` has passed the node lookup, so its first record
  // stands for it.
  std::vector<bool> visited(nodes.size(), false);
  for (std::size_t i = 0; i < steps; ++i) {
    if (i + 3 * kStage < steps) index.prefetch(path[i + 3 * kStage]);
    if (i + 2 * kStage < steps) resolve(i + 2 * kStage);
    if (i + kStage < steps && ahead[(i + kStage) % kRing] != kNoRecord) {
      nodes.prefetch_neighbors(ahead[(i + kStage) % kRing]);
    }
    std::size_t record = ahead[i % kRing];
    // Rarely, another id shares the tag of path[i] and comes first.
    if (record != kNoRecord && nodes.ids()[record] != path[i]) {
      record = index.first_record(path[i]).value_or(kNoRecord);
    }
    if (record == kNoRecord) return CycleCheck{false, CheckMessage::kNoSuchNode};
    if (visited[record]) return CycleCheck{false, CheckMessage::kPointReused};
    // Each record's neighbours are scanned at most once, since a record
    // met again fails the test above.
    bool listed = false;
    for (const std::uint64_t neighbor : nodes[record].neighbors) {
      if (neighbor == path[i + 1]) {
        listed = true;
        break;
      }
    }
    if (!listed) return CycleCheck{false, CheckMessage::kNotViable};
    visited[record] = true;
  }
  return CycleCheck{true, CheckMessage::kNone};
}

std::string describe(const EmptyPath&) {
  return std::string(kDataFileName) +
         ": the first id of the path was asked for, but the path holds no id (the file has no "
         "path line such as 1,2,3,1)";
}

std::string_view check_message_text(CheckMessage message) {
  switch (message) {
    case CheckMessage::kNone:
      return {};
    case CheckMessage::kNoSuchNode:
      return "There is no node with id that is found in path";
    case CheckMessage::kPointReused:
      return "Point was used more then 1 time";
    case CheckMessage::kNotViable:
      return "path list is not a complete / viable line to make a cicle";
  }
  return {};
}

std::string build_verdict(const Path& path, bool is_cycle) {
  std::string verdict;
  verdict.reserve(path.size() * 22 + 24);
  verdict += "Loop (";
  char digits[24];
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i != 0) verdict += ", ";
    const auto end = std::to_chars(digits, digits + sizeof digits, path[i]).ptr;
    verdict.append(digits, end);
  }
  verdict += ") is ";
  verdict += is_cycle ? "a cycle" : "not a cycle";
  return verdict;
}

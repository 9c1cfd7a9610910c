#include "cycle_check.h"

#include <charconv>
#include <vector>

#include "id_table.h"

Result<CycleCheck, EmptyPath> check_cycle(const NodeList& nodes, const Path& path) {
  if (path.empty()) return Unexpected(EmptyPath{});
  if (path.back() != path.front()) return CycleCheck{false, CheckMessage::kNone};
  if (path.size() == 1) return CycleCheck{true, CheckMessage::kNone};

  // The first record of each id answers what a scan from the front would.
  IdTable first_record(nodes.size());
  const auto ids = nodes.ids();
  for (std::size_t i = 0; i < ids.size(); ++i) first_record.insert_first(ids[i], i);

  // Every id in `visited` has passed the node lookup, so its first record
  // stands for it.
  std::vector<bool> visited(nodes.size(), false);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto record = first_record.find(path[i]);
    if (!record) return CycleCheck{false, CheckMessage::kNoSuchNode};
    if (visited[*record]) return CycleCheck{false, CheckMessage::kPointReused};
    // Each record's neighbours are scanned at most once, since a record
    // met again fails the test above.
    bool listed = false;
    for (const std::uint64_t neighbor : nodes[*record].neighbors) {
      if (neighbor == path[i + 1]) {
        listed = true;
        break;
      }
    }
    if (!listed) return CycleCheck{false, CheckMessage::kNotViable};
    visited[*record] = true;
  }
  return CycleCheck{true, CheckMessage::kNone};
}

std::string describe(const EmptyPath&) {
  return "./Data.txt: the first id of the path was asked for, but the path holds no id (the file "
         "has no path line such as 1,2,3,1)";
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

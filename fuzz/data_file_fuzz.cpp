// Fuzzes the path that the bytes of Data.txt take through the program: the
// UTF-8 check (with the "not ok" stand-in for invalid text, as the reader
// does), the graph reader, the cycle check, the verdict and the description
// of a read failure. Besides memory and undefined-behaviour faults it stops
// on a broken promise: a failure whose line and column miss its piece, a
// description that is not one line of UTF-8, a check that disagrees with a
// reference built on std::unordered_map, or a malformed verdict.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cycle_check.h"
#include "data_file.h"
#include "graph.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

// The check as its contract reads, with the standard library's map in place
// of our id table: the first record of an id is the one that counts.
CycleCheck check_independently(const NodeList& nodes, const Path& path) {
  if (path.back() != path.front()) return {false, CheckMessage::kNone};
  std::unordered_map<std::uint64_t, std::size_t> first_record;
  for (std::size_t i = 0; i < nodes.size(); ++i) first_record.emplace(nodes[i].id, i);
  std::vector<bool> visited(nodes.size(), false);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto found = first_record.find(path[i]);
    if (found == first_record.end()) return {false, CheckMessage::kNoSuchNode};
    const std::size_t record = found->second;
    if (visited[record]) return {false, CheckMessage::kPointReused};
    bool listed = false;
    for (const std::uint64_t neighbor : nodes[record].neighbors) listed |= neighbor == path[i + 1];
    if (!listed) return {false, CheckMessage::kNotViable};
    visited[record] = true;
  }
  return {true, CheckMessage::kNone};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t invalid = find_invalid_utf8(bytes);
  require(invalid <= size, "the invalid offset lies within the text");
  require(find_invalid_utf8(bytes.substr(0, invalid)) == invalid,
          "the text before the first invalid byte is valid");
  const std::string_view text = invalid == size ? bytes : std::string_view("not ok");

  auto read = read_graph(text);
  if (!read) {
    const ReadFailure& failure = read.error();
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < failure.line_number; ++line) {
      line_start = text.find('\n', line_start);
      require(line_start != std::string_view::npos, "the failure's line exists");
      ++line_start;
    }
    require(failure.column >= 1 && failure.piece.size() <= failure.piece_length,
            "the failure's column and piece are consistent");
    require(text.substr(line_start + failure.column - 1, failure.piece.size()) == failure.piece,
            "the failure's line and column point at its piece");
    const std::string diagnostic = describe(failure);
    require(diagnostic.starts_with("./Data.txt:"), "the description names the file");
    require(diagnostic.find('\n') == std::string::npos, "the description is one line");
    require(find_invalid_utf8(diagnostic) == diagnostic.size(), "the description is UTF-8");
    return 0;
  }
  const Graph& graph = read.value();
  const auto check = check_cycle(graph.nodes, graph.path);
  require(check.has_value() == !graph.path.empty(), "only an empty path fails the check");
  if (!check) return 0;

  const CycleCheck expected = check_independently(graph.nodes, graph.path);
  require(check.value().is_cycle == expected.is_cycle, "the verdict agrees with the reference");
  require(check.value().message == expected.message, "the message agrees with the reference");
  require(!check.value().is_cycle || check.value().message == CheckMessage::kNone,
          "a cycle comes without a message");

  const std::string verdict = build_verdict(graph.path, check.value().is_cycle);
  const std::string_view ending = check.value().is_cycle ? ") is a cycle" : ") is not a cycle";
  require(verdict.starts_with("Loop (") && verdict.ends_with(ending), "the verdict's frame");
  std::size_t separators = 0;
  for (std::size_t at = verdict.find(", "); at != std::string::npos;
       at = verdict.find(", ", at + 1)) {
    ++separators;
  }
  require(separators + 1 == graph.path.size(), "the verdict lists every id of the path");
  return 0;
}

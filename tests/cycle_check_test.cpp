#include "cycle_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "support.h"

namespace {

NodeList nodes_of(std::string_view text) {
  auto graph = read_graph(text);
  EXPECT_TRUE(graph.has_value());
  return std::move(graph.value().nodes);
}

struct CheckCase {
  std::string_view nodes;
  Path path;
  bool is_cycle;
  CheckMessage message;
};

TEST(CheckCycle, FollowsTheStepsInOrder) {
  using M = CheckMessage;
  constexpr std::string_view kTriangle = "1:2,3\n2:3\n3:1\n";
  const CheckCase cases[] = {
      {kTriangle, {1, 2, 3, 1}, true, M::kNone},
      {kTriangle, {1, 2, 3}, false, M::kNone},
      {kTriangle, {1, 3, 1}, true, M::kNone},
      {kTriangle, {2, 3, 2}, false, M::kNotViable},
      {kTriangle, {1, 2, 3, 1, 2, 3, 1}, false, M::kPointReused},
      {kTriangle, {4, 1, 4}, false, M::kNoSuchNode},
      {kTriangle, {1, 4, 1}, false, M::kNotViable},  // node 4 is never reached
      {kTriangle, {7}, true, M::kNone},              // one id: no lookup at all
      {"", {1, 1}, false, M::kNoSuchNode},
      {"1:2\n1:3\n3:1\n", {1, 3, 1}, false, M::kNotViable},  // only the first line counts
      {"1:3\n1:2\n3:1\n", {1, 3, 1}, true, M::kNone},
      {"5:5\n", {5, 5}, true, M::kNone},
      {"5:6\n", {5, 5}, false, M::kNotViable},
      {"1:2\n2:1\n", {1, 2, 1}, true, M::kNone},
      {"2:1\n", {1, 2, 1}, false, M::kNoSuchNode},
      // Direction matters: 1 lists 2, but 2 does not list 1.
      {"1:2\n2:3\n", {2, 1, 2}, false, M::kNotViable},
      // The node lookup comes before the visited test, which comes before the
      // neighbour test.
      {"1:2\n2:1\n", {1, 2, 1, 2, 1}, false, M::kPointReused},
  };
  for (const CheckCase& c : cases) {
    const NodeList nodes = nodes_of(c.nodes);
    const auto result = check_cycle(nodes, c.path);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().is_cycle, c.is_cycle) << build_verdict(c.path, c.is_cycle);
    EXPECT_EQ(result.value().message, c.message) << build_verdict(c.path, c.is_cycle);
  }
}

TEST(CheckCycle, EmptyPathFailsBeforeAnyTest) {
  const NodeList nodes = nodes_of("1:1\n");
  EXPECT_FALSE(check_cycle(nodes, {}).has_value());
}

TEST(CheckCycle, MessagesAreTheConsoleTexts) {
  EXPECT_EQ(check_message_text(CheckMessage::kNone), "");
  EXPECT_EQ(check_message_text(CheckMessage::kNoSuchNode),
            "There is no node with id that is found in path");
  EXPECT_EQ(check_message_text(CheckMessage::kPointReused), "Point was used more then 1 time");
  EXPECT_EQ(check_message_text(CheckMessage::kNotViable),
            "path list is not a complete / viable line to make a cicle");
}

TEST(BuildVerdict, WritesIdsInPlainDecimal) {
  struct Case {
    Path path;
    bool is_cycle;
    std::string_view verdict;
  };
  const Case cases[] = {
      {{1, 2, 3, 1}, true, "Loop (1, 2, 3, 1) is a cycle"},
      {{4, 5}, false, "Loop (4, 5) is not a cycle"},
      {{10, 0, 10}, false, "Loop (10, 0, 10) is not a cycle"},
      {{18446744073709551615ULL, 7}, false, "Loop (18446744073709551615, 7) is not a cycle"},
      {{}, false, "Loop () is not a cycle"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_verdict(c.path, c.is_cycle), c.verdict);
  // Ids as read from "007,+7" come out as plain numbers.
  auto graph = read_graph("007,+7\n");
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(build_verdict(graph.value().path, false), "Loop (7, 7) is not a cycle");
}

TEST(CheckCycle, LongCycleThroughManyNodes) {
  // A cycle through 200,000 nodes, each listing the next: linear work.
  constexpr std::uint64_t kCount = 200000;
  std::string text;
  for (std::uint64_t i = 0; i < kCount; ++i) {
    text += std::to_string(i) + ":" + std::to_string((i + 1) % kCount) + "\n";
  }
  for (std::uint64_t i = 0; i <= kCount; ++i) {
    text += std::to_string(i % kCount) + (i == kCount ? "\n" : ",");
  }
  auto graph = read_graph(text);
  ASSERT_TRUE(graph.has_value());
  const auto result = check_cycle(graph.value().nodes, graph.value().path);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result.value().is_cycle);
}

// The tests as stated, with a scan of the node list from the front for each
// lookup: what the check with its lookups started ahead must equal.
CycleCheck check_by_scanning(const NodeList& nodes, const Path& path) {
  if (path.back() != path.front()) return {false, CheckMessage::kNone};
  std::vector<std::uint64_t> passed;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    std::size_t record = 0;
    while (record < nodes.size() && nodes[record].id != path[i]) ++record;
    if (record == nodes.size()) return {false, CheckMessage::kNoSuchNode};
    if (std::find(passed.begin(), passed.end(), path[i]) != passed.end()) {
      return {false, CheckMessage::kPointReused};
    }
    const auto listed = nodes[record].neighbors;
    if (std::find(listed.begin(), listed.end(), path[i + 1]) == listed.end()) {
      return {false, CheckMessage::kNotViable};
    }
    passed.push_back(path[i]);
  }
  return {true, CheckMessage::kNone};
}

// Paths of up to 300 steps, longer than the lookups run ahead, over graphs
// with repeated ids, failing (or not) at any step.
TEST(CheckCycle, EqualsAScanFromTheFrontOnLongPaths) {
  std::mt19937 random(7);
  int failures_seen[4] = {};
  for (int round = 0; round < 600; ++round) {
    const std::uint64_t ids = 1 + random() % 300;
    NodeList nodes;
    const std::size_t records = random() % (ids + 20);
    for (std::size_t r = 0; r < records; ++r) {
      const std::size_t listed = random() % 4;
      for (std::size_t k = 0; k < listed; ++k) nodes.add_neighbor(random() % (ids + 2));
      nodes.end_record(random() % (ids + 2));
    }
    // Mostly a walk along listed connections, so that long paths happen.
    Path path{random() % (ids + 2)};
    const std::size_t length = random() % 300;
    for (std::size_t k = 0; k < length; ++k) {
      std::size_t record = 0;
      while (record < nodes.size() && nodes[record].id != path.back()) ++record;
      const bool follow = record < nodes.size() && !nodes[record].neighbors.empty() &&
                          random() % 100 != 0;
      const auto listed = follow ? nodes[record].neighbors : std::span<const std::uint64_t>();
      path.push_back(follow ? listed[random() % listed.size()] : random() % (ids + 2));
    }
    if (random() % 2 == 0) path.push_back(path.front());
    const CycleCheck expected = check_by_scanning(nodes, path);
    ++failures_seen[static_cast<int>(expected.message)];
    for (const bool indexed : {false, true}) {
      const auto result =
          indexed ? check_cycle(nodes, path, RecordIndex(nodes.ids())) : check_cycle(nodes, path);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result.value().is_cycle, expected.is_cycle) << "round " << round;
      EXPECT_EQ(result.value().message, expected.message) << "round " << round;
    }
  }
  // Every outcome came up.
  for (const int seen : failures_seen) EXPECT_GT(seen, 0);
}

// The check takes a path id's record from the index's tag before it has
// the record's id: ids that share a tag must still reach their own records.
TEST(CheckCycle, TellsApartIdsThatShareTheIndexTag) {
  const std::vector<std::uint64_t> same = ids_with_one_tag(4);
  NodeList nodes;
  for (std::size_t k = 0; k < 3; ++k) {
    nodes.add_neighbor(same[(k + 1) % 3]);
    nodes.end_record(same[k]);
  }
  struct Case {
    Path path;
    CycleCheck expected;
  };
  const Case cases[] = {
      {{same[1], same[2], same[0], same[1]}, {true, CheckMessage::kNone}},
      {{same[2], same[0], same[1], same[2]}, {true, CheckMessage::kNone}},
      {{same[1], same[0], same[1]}, {false, CheckMessage::kNotViable}},
      {{same[3], same[0], same[3]}, {false, CheckMessage::kNoSuchNode}},
      {{same[0], same[1], same[2], same[0], same[1], same[0]}, {false, CheckMessage::kPointReused}},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto result = check_cycle(nodes, cases[k].path, RecordIndex(nodes.ids()));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().is_cycle, cases[k].expected.is_cycle) << "case " << k;
    EXPECT_EQ(result.value().message, cases[k].expected.message) << "case " << k;
  }
}

}  // namespace

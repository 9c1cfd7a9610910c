#include "cycle_check.h"

#include <gtest/gtest.h>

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

}  // namespace

/*
 * Checks the reading of graph text at three levels: single numbers through parse_id, whole texts
 * through read_graph, and the wording of a failure through describe. Most tests walk a table of
 * inputs with the expected outcome beside each. One builds random lines instead and takes parse_id
 * as the reference for what read_graph must return, so its verdict rests on the parse_id table
 * being right. The last test fills a NodeList by hand, closing or dropping one record at a time,
 * and reads it back by record and by neighbour.
 */
#include "graph.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// One piece and what must come of it: a value means success, and nullopt means failure with the
// given kind. The kind is not looked at when a value is set, which is why the rows that succeed
// can leave it out.
struct ParseCase {
  std::string_view piece;
  std::optional<std::uint64_t> value;
  NumberFailureKind kind = NumberFailureKind::kEmpty;
};

TEST(ParseId, ReadsDecimalIdsAndNamesTheFirstFault) {
  using K = NumberFailureKind;
  // The edge is 2^64 - 1: 18446744073709551615 still fits and one more is too large. Length alone
  // decides nothing, as the 32 characters that end in 42 read as 42. A sign needs a digit after
  // it, and only a single plus is accepted.
  const ParseCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"+8", 8},
      {"007", 7},
      {"00000000000000000000000000000042", 42},
      {"18446744073709551615", 18446744073709551615ULL},
      {"", std::nullopt, K::kEmpty},
      {"+", std::nullopt, K::kInvalidDigit},
      {"-", std::nullopt, K::kInvalidDigit},
      {"-7", std::nullopt, K::kInvalidDigit},
      {"++7", std::nullopt, K::kInvalidDigit},
      {" 2", std::nullopt, K::kInvalidDigit},
      {"2\r", std::nullopt, K::kInvalidDigit},
      {"0x10", std::nullopt, K::kInvalidDigit},
      {"1_000", std::nullopt, K::kInvalidDigit},
      {"18446744073709551616", std::nullopt, K::kTooLarge},
      {"99999999999999999999999", std::nullopt, K::kTooLarge},
      // The first offending character decides: the overflow comes first here...
      {"184467440737095516160x", std::nullopt, K::kTooLarge},
      // ...and the letter first here.
      {"1x8446744073709551616", std::nullopt, K::kInvalidDigit},
  };
  for (const ParseCase& c : cases) {
    const auto result = parse_id(c.piece);
    if (c.value) {
      // An ASSERT rather than an EXPECT, since the next line takes the value, which exists only on
      // success. The failing branch guards error() in the same way.
      ASSERT_TRUE(result.has_value()) << "piece \"" << c.piece << "\"";
      EXPECT_EQ(result.value(), *c.value) << "piece \"" << c.piece << "\"";
    } else {
      ASSERT_FALSE(result.has_value()) << "piece \"" << c.piece << "\"";
      EXPECT_EQ(result.error(), c.kind) << "piece \"" << c.piece << "\"";
    }
  }
}

// A copy of a record that owns its neighbours, so that expected graphs can be written as plain
// braces and compared with ==. The comparison covers the order of the neighbours and any repeats.
struct NodeRecord {
  std::uint64_t id;
  std::vector<std::uint64_t> neighbors;
  friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

// Copies the records out in list order without merging equal ids, so a test sees "5:1" and "5:2,2"
// as two records of id 5.
std::vector<NodeRecord> records(const NodeList& nodes) {
  std::vector<NodeRecord> out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    out.push_back({nodes[i].id, {nodes[i].neighbors.begin(), nodes[i].neighbors.end()}});
  }
  return out;
}

struct GraphCase {
  const char* name;
  std::string_view text;
  std::vector<NodeRecord> nodes;
  Path path;
};

TEST(ReadGraph, BuildsNodesAndPath) {
  // A line with a colon gives a node, one with only commas gives a path, and one with neither is
  // skipped. What follows a second colon is not read: "1:2:\r\n" succeeds because the carriage
  // return lies beyond it, whereas in "1:2\r\n" it would belong to the piece "2\r" and be refused.
  const GraphCase cases[] = {
      {"example", "1:2,3\n2:3\n3:1\n\n1,2,3,1\n", {{1, {2, 3}}, {2, {3}}, {3, {1}}}, {1, 2, 3, 1}},
      {"empty file", "", {}, {}},
      {"only skipped lines", "\n\n   \n\r\nhello world\n", {}, {}},
      {"second colon ignored", "1:2:3\n", {{1, {2}}}, {}},
      {"CRLF escapes after a second colon", "1:2:\r\n", {{1, {2}}}, {}},
      {"signs", "+7:+8\n", {{7, {8}}}, {}},
      {"leading zeros", "007,7", {}, {7, 7}},
      {"duplicates kept", "5:1\n5:2,2\n", {{5, {1}}, {5, {2, 2}}}, {}},
      {"self loop", "1:1\n1,1\n", {{1, {1}}}, {1, 1}},
      {"last path wins", "1,2\n3,4,3\n", {}, {3, 4, 3}},
      {"node after path", "1,2,1\n1:2\n2:1", {{1, {2}}, {2, {1}}}, {1, 2, 1}},
      {"no final line feed", "9:8", {{9, {8}}}, {}},
      {"ids of 19 and 20 digits",
       "18446744073709551615:9999999999999999999\n1234567890123456789:12345678901234567890\n",
       {{18446744073709551615u, {9999999999999999999u}},
        {1234567890123456789u, {12345678901234567890u}}},
       {}},
  };
  for (const GraphCase& c : cases) {
    auto result = read_graph(c.text);
    // The message is built only when the assertion fails, so error() is not called on a result
    // that holds a graph.
    ASSERT_TRUE(result.has_value()) << c.name << ": " << describe(result.error());
    EXPECT_EQ(records(result.value().nodes), c.nodes) << c.name;
    EXPECT_EQ(result.value().path, c.path) << c.name;
  }
}

// The place of the first fault. Line and column count from 1, and the column is where the refused
// piece starts, not where its bad character stands: in "1: 2" the piece " 2" starts at column 3.
struct FailureCase {
  std::string_view text;
  NumberFailureKind kind;
  std::size_t line;
  std::size_t column;
  std::string_view piece;
};

TEST(ReadGraph, StopsAtTheFirstMalformedNumber) {
  using K = NumberFailureKind;
  // The colon is looked for before the commas, so "1,2:3" is a node line whose id is the piece
  // "1,2". A malformed path stops the reading even when a good path follows, as in "1,x" before
  // "1,2,1".
  const FailureCase cases[] = {
      {"1:\n", K::kEmpty, 1, 3, ""},
      {":\n", K::kEmpty, 1, 1, ""},
      {",\n", K::kEmpty, 1, 1, ""},
      {"1:2,\n", K::kEmpty, 1, 5, ""},
      {",4,5\n", K::kEmpty, 1, 1, ""},
      {"1: 2\n", K::kInvalidDigit, 1, 3, " 2"},
      {"-7:8\n", K::kInvalidDigit, 1, 1, "-7"},
      {"1:18446744073709551616\n", K::kTooLarge, 1, 3, "18446744073709551616"},
      {"18446744073709551616:1\n", K::kTooLarge, 1, 1, "18446744073709551616"},
      {"184467440737095516150:1\n", K::kTooLarge, 1, 1, "184467440737095516150"},
      {"1:2\r\n2:1\r\n", K::kInvalidDigit, 1, 3, "2\r"},
      {"x:1\n", K::kInvalidDigit, 1, 1, "x"},
      {"Note: see below\n", K::kInvalidDigit, 1, 1, "Note"},
      {"1,2:3\n", K::kInvalidDigit, 1, 1, "1,2"},
      {"1,x\n1,2,1\n", K::kInvalidDigit, 1, 3, "x"},
      {"\xEF\xBB\xBF" "1:2\n", K::kInvalidDigit, 1, 1, "\xEF\xBB\xBF" "1"},
      // The id is read before any neighbour, and nothing after the fault.
      {"1:2\n\nz:y\n", K::kInvalidDigit, 3, 1, "z"},
  };
  for (const FailureCase& c : cases) {
    const auto result = read_graph(c.text);
    ASSERT_FALSE(result.has_value()) << "text \"" << c.text << "\"";
    EXPECT_EQ(result.error().kind, c.kind) << "text \"" << c.text << "\"";
    EXPECT_EQ(result.error().line_number, c.line) << "text \"" << c.text << "\"";
    EXPECT_EQ(result.error().column, c.column) << "text \"" << c.text << "\"";
    EXPECT_EQ(result.error().piece, c.piece) << "text \"" << c.text << "\"";
  }
}

// Lists of pieces around the edges of the one-pass reading of common
// pieces (19 and 20 digits, the largest id and one more, signs, stray
// characters, empty pieces): every piece reads as parse_id reads it, and the
// first that parse_id refuses stops the reading there.
TEST(ReadGraph, ReadsEveryPieceAsParseIdDoes) {
  // The order matters: the first seven pieces are the short ones, and some rounds below draw from
  // those alone.
  const std::vector<std::string> pieces = {
      "0", "7", "0042", "+5", "+", "-3", "", "1234567890123456789", "9999999999999999999",
      "18446744073709551615", "18446744073709551616", "12345678901234567890",
      "00000000000000000000001",
      "99999999999999999999", "12a", " 3", "4\r", "\xC3\xA9"};
  // A fixed seed, with the raw output of the generator reduced by %, gives the same lines on each
  // run, so a failure can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> chosen(1 + random() % 5);
    // Every third round keeps to the first seven pieces, so that short numbers, signs and empty
    // pieces often meet on one line; the other rounds draw from the whole list.
    for (std::string& piece : chosen) piece = pieces[random() % (round % 3 == 0 ? 7 : pieces.size())];
    const bool node_line = random() % 2 == 0;
    std::string line = node_line ? "1:" : "";
    // The index of the first piece that parse_id refuses; chosen.size() stands for none.
    std::size_t bad = chosen.size();
    std::size_t column = 0;  // of the first bad piece, from 1
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      if (k != 0) line += ",";
      if (bad == chosen.size() && !parse_id(chosen[k])) {
        bad = k;
        // Taken after the comma is added and before the piece is, so it points at the first byte
        // of the piece. For the pieces "7" and "+" on a node line, the line is "1:7," by then,
        // four bytes long, and the column is 5.
        column = line.size() + 1;
      }
      line += chosen[k];
    }
    // A path line needs a comma to be one.
    if (!node_line && chosen.size() == 1) continue;
    // On a node line the 9 comes after a second colon and must not turn up among the neighbours. A
    // path line gets nothing, since a colon would make it a node line.
    if (random() % 2 == 0) line += node_line ? ":9" : "";
    const auto read = read_graph(line + "\n");
    SCOPED_TRACE(line);
    if (bad != chosen.size()) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().column, column);
      EXPECT_EQ(read.error().kind, parse_id(chosen[bad]).error());
      continue;
    }
    ASSERT_TRUE(read.has_value());
    // The text holds a single line, so the neighbours of the whole graph are exactly the pieces of
    // that line.
    const auto values = node_line ? read.value().nodes.all_neighbors()
                                  : std::span<const std::uint64_t>(read.value().path);
    // Must stop the test on a mismatch, because the loop below indexes values by the position in
    // chosen.
    ASSERT_EQ(values.size(), chosen.size());
    for (std::size_t k = 0; k < chosen.size(); ++k) EXPECT_EQ(values[k], parse_id(chosen[k]).value());
  }
}

TEST(DescribeReadFailure, NamesKindLinePieceAndHints) {
  // Each part is searched for on its own, so neither the order of the parts nor the words between
  // them are fixed here.
  struct Case {
    std::string_view text;
    std::vector<std::string_view> expected_parts;
  };
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows: written together, \xBF and 1 would be read as one escape.
  const Case cases[] = {
      {"1:2\n3:\n", {"./Data.txt:2:3:", "empty", "neighbour id", "\"\""}},
      {"1:2\r\n", {"./Data.txt:1:3:", "\"2\\r\"", "not a decimal digit", "Windows (CRLF)"}},
      {"\xEF\xBB\xBF" "1,1\n", {"./Data.txt:1:1:", "\"\\uFEFF1\"", "byte-order mark"}},
      {"4,99999999999999999999\n", {"path id", "larger than 18446744073709551615"}},
      {"1:\x01\n", {"\"\\x01\""}},
  };
  for (const Case& c : cases) {
    const auto result = read_graph(c.text);
    ASSERT_FALSE(result.has_value());
    const std::string text = describe(result.error());
    for (std::string_view part : c.expected_parts) {
      EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" not in: " << text;
    }
  }
}

// The piece as the diagnostic shows it, between its quotes: every byte
// below 0x20 and 0x7F spelt \xHH in capitals, a few by their C names, and at
// most the first 60 bytes of a longer piece (fewer where the 60th byte
// would split a character), followed by its whole length.
TEST(DescribeReadFailure, ShowsThePieceEscapedAndCutAfterSixtyBytes) {
  const std::string x59(59, 'x');
  const std::string x60(60, 'x');
  struct Case {
    std::string text;  // one node line whose neighbour is the piece
    std::string shown;
  };
  // The limit counts bytes of the piece, not characters shown. Sixty are shown whole. With 59 and
  // a two-byte character, 61 in all, the cut falls back to 59. In the last row the 60th byte is
  // 0x7F, which is kept and takes four characters to show, out of 59 + 1 + 60 = 120 bytes.
  const Case cases[] = {
      {"1:\x01\x1F\x7F", "\"\\x01\\x1F\\x7F\""},
      {"1:a\tb\\c\"d", "\"a\\tb\\\\c\\\"d\""},
      {"1:" + x60, "\"" + x60 + "\""},
      {"1:" + x60 + "y", "\"" + x60 + "\"... (61 bytes)"},
      {"1:" + x59 + "\xC3\xA9", "\"" + x59 + "\"... (61 bytes)"},
      {"1:" + x59 + "\x7F" + x60, "\"" + x59 + "\\x7F\"... (120 bytes)"},
  };
  for (const Case& c : cases) {
    const auto result = read_graph(c.text + "\n");
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(describe(result.error()),
              "./Data.txt:1:3: cannot read the neighbour id " + c.shown +
                  " as a number: it holds a character that is not a decimal digit");
  }
}

TEST(DescribeReadFailure, ShortensAHugePiece) {
  const std::string text = "1:" + std::string(100000, 'x') + "\n";
  const auto result = read_graph(text);
  ASSERT_FALSE(result.has_value());
  const std::string description = describe(result.error());
  // A loose bound: it only has to show that the text does not grow with the piece.
  EXPECT_LT(description.size(), 400u);
  EXPECT_NE(description.find("100000 bytes"), std::string::npos) << description;
}

}  // namespace

// The bounds of the lists are 32-bit until the neighbours pass a limit (2^32
// - 1 in the program, small here) and 64-bit from then on; either way each
// record keeps its own list, a discarded open record leaves nothing, and
// each neighbour belongs to its record.
TEST(NodeList, KeepsEachListWhicheverWidthItsBoundsHave) {
  // Ten neighbours in six records, which end at 2, 2, 5, 6, 6 and 10. The empty records share
  // their bounds with the ones beside them.
  const std::vector<std::vector<std::uint64_t>> lists{{1, 2}, {}, {3, 4, 5},
                                                      {6},    {}, {7, 8, 9, 10}};
  // Comes to 0, 0, 2, 2, 2, 3, 5, 5, 5, 5: the empty records 1 and 4 own no neighbour and so do
  // not appear.
  std::vector<std::size_t> record_of;  // of each neighbour, in order
  for (std::size_t r = 0; r < lists.size(); ++r)
    record_of.insert(record_of.end(), lists[r].size(), r);
  struct Build {
    std::size_t narrow_limit;
    std::size_t reserved_neighbors;
  };
  // The limits 2, 5 and 6 fall on the end of a record, 9 falls inside the last list, and 10 equals
  // the number of neighbours kept. The last two builds reserve just above the limit and exactly at
  // it, in both cases fewer than the ten that are added.
  const Build builds[] = {{UINT32_MAX, 0}, {0, 0},  {2, 0}, {5, 0}, {6, 0},
                          {9, 0},          {10, 0}, {6, 7}, {6, 6}};
  for (const Build& b : builds) {
    SCOPED_TRACE(::testing::Message()
                 << "limit " << b.narrow_limit << ", reserved " << b.reserved_neighbors);
    NodeList nodes(b.narrow_limit);
    if (b.reserved_neighbors != 0) nodes.reserve(lists.size(), b.reserved_neighbors);
    for (std::size_t r = 0; r < lists.size(); ++r) {
      for (const std::uint64_t n : lists[r]) nodes.add_neighbor(n);
      nodes.end_record(100 + r);
      // An open record that is dropped, as after a malformed line.
      nodes.add_neighbor(99);
      // If the 99 stayed behind, it would head the next record's list, or, after the last record,
      // make the total eleven instead of ten.
      nodes.discard_open_record();
    }
    ASSERT_EQ(nodes.size(), lists.size());
    for (std::size_t r = 0; r < lists.size(); ++r) {
      const Node node = nodes[r];
      EXPECT_EQ(node.id, 100 + r);
      EXPECT_EQ(std::vector<std::uint64_t>(node.neighbors.begin(), node.neighbors.end()), lists[r])
          << "record " << r;
    }
    ASSERT_EQ(nodes.all_neighbors().size(), record_of.size());
    for (std::size_t k = 0; k < record_of.size(); ++k) {
      // The empty records are the hard part: records 1 and 2 both start at neighbour 2, yet it
      // belongs to record 2, and neighbour 6 belongs to record 5 and not to the empty record 4.
      EXPECT_EQ(nodes.record_of_neighbor(k), record_of[k]) << "neighbour " << k;
    }
  }
}

#include "id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Found {
  std::uint64_t id;
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
};

TEST(RecordIndex, FindsTheFirstAndTheLastRecordOfEachId) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ids;
    std::vector<Found> found;
    std::vector<std::size_t> last_of_record;
  };
  const Case cases[] = {
      {"empty", {}, {{0, {}, {}}, {1, {}, {}}}, {}},
      {"distinct",
       {5, 0, UINT64_MAX},
       {{5, 0, 0}, {0, 1, 1}, {UINT64_MAX, 2, 2}, {6, {}, {}}},
       {0, 1, 2}},
      {"repeated ids",
       {7, 8, 7, 9, 7, 8},
       {{7, 0, 4}, {8, 1, 5}, {9, 3, 3}, {10, {}, {}}},
       {4, 5, 4, 3, 4, 5}},
      {"one id only", {3, 3, 3}, {{3, 0, 2}}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    for (const bool narrow : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (narrow ? ", 32-bit slots" : ", 64-bit slots"));
      const RecordIndex index(c.ids, narrow);
      EXPECT_EQ(index.records(), c.ids.size());
      for (const Found& f : c.found) {
        EXPECT_EQ(index.first_record(f.id), f.first) << "id " << f.id;
        EXPECT_EQ(index.last_record(f.id), f.last) << "id " << f.id;
      }
      for (std::size_t r = 0; r < c.last_of_record.size(); ++r) {
        EXPECT_EQ(index.last_of_record(r), c.last_of_record[r]) << "record " << r;
      }
    }
  }
}

// Enough ids to make the table grow past its first size and probe far.
TEST(RecordIndex, AgreesWithAScanOnManyClusteredIds) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t i = 0; i < 5000; ++i) ids.push_back((i * 37) % 3001 << 20);
  for (const bool narrow : {true, false}) {
    SCOPED_TRACE(narrow ? "32-bit slots" : "64-bit slots");
    const RecordIndex index(ids, narrow);
    for (std::uint64_t probe = 0; probe < 3100; ++probe) {
      const std::uint64_t id = probe << 20;
      std::optional<std::size_t> first, last;
      for (std::size_t r = 0; r < ids.size(); ++r) {
        if (ids[r] != id) continue;
        if (!first) first = r;
        last = r;
      }
      ASSERT_EQ(index.first_record(id), first) << "id " << id;
      ASSERT_EQ(index.last_record(id), last) << "id " << id;
    }
  }
}

// Ids that share a tag and a probe sequence are told apart by their ids:
// each finds its own records, and an id that shares the tag but heads no
// record finds none, though its tag alone matches the first entered.
TEST(RecordIndex, ConfirmsATagThatMatchesAgainstTheId) {
  const std::vector<std::uint64_t> same = ids_with_one_tag(4);
  const std::vector<std::uint64_t> ids{same[2], same[0], same[2], same[1]};
  for (const bool narrow : {true, false}) {
    SCOPED_TRACE(narrow ? "32-bit slots" : "64-bit slots");
    const RecordIndex index(ids, narrow);
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.first_record(same[0]), std::optional<std::size_t>(1));
    EXPECT_EQ(index.first_record(same[1]), std::optional<std::size_t>(3));
    EXPECT_EQ(index.first_record(same[2]), std::optional<std::size_t>(0));
    EXPECT_EQ(index.last_record(same[2]), std::optional<std::size_t>(2));
    EXPECT_EQ(index.first_record(same[3]), std::nullopt);
    EXPECT_EQ(index.last_record(same[3]), std::nullopt);
    // With the whole hash as the tag, the tag is the id.
    EXPECT_EQ(index.likely_first_record(same[3]),
              narrow ? std::optional<std::size_t>(0) : std::nullopt);
    EXPECT_EQ(index.likely_first_record(same[1]), std::optional<std::size_t>(narrow ? 0 : 3));
  }
}

}  // namespace

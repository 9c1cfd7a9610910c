#include "id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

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
      {"distinct", {5, 0, UINT64_MAX}, {{5, 0, 0}, {0, 1, 1}, {UINT64_MAX, 2, 2}, {6, {}, {}}},
       {0, 1, 2}},
      {"repeated ids",
       {7, 8, 7, 9, 7, 8},
       {{7, 0, 4}, {8, 1, 5}, {9, 3, 3}, {10, {}, {}}},
       {4, 5, 4, 3, 4, 5}},
      {"one id only", {3, 3, 3}, {{3, 0, 2}}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordIndex index(c.ids);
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

// Enough ids to make the table grow past its first size and probe far.
TEST(RecordIndex, AgreesWithAScanOnManyClusteredIds) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t i = 0; i < 5000; ++i) ids.push_back((i * 37) % 3001 << 20);
  const RecordIndex index(ids);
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

}  // namespace

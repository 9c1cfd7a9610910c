#include "data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own allocator, which glibc's statistics do not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes the allocator has handed out and not had back.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // from the heap and mapped on their own
#endif
}

TEST(FindInvalidUtf8, AcceptsUtf8AndPointsAtTheFirstBadByte) {
  struct Case {
    std::string_view text;
    std::size_t expected;
  };
  const std::string long_ascii(100, 'a');
  const Case cases[] = {
      {"", 0},
      {"plain 1:2,3\n", 12},
      {"\xC3\xA9", 2},                      // é
      {"\xE2\x82\xAC", 3},                  // €
      {"\xF0\x9F\x98\x80", 4},              // an emoji
      {"\xEF\xBB\xBF" "1:2", 6},            // a byte-order mark is valid UTF-8
      {"ab\xFF", 2},                        // never valid
      {"\xC0\xAF", 0},                      // overlong
      {"\xE0\x80\xAF", 0},                  // overlong
      {"\xED\xA0\x80", 0},                  // a surrogate
      {"\xF4\x90\x80\x80", 0},              // past U+10FFFF
      {"x\xC3", 1},                         // cut short
      {"\xE2\x28\xA1", 0},                  // bad continuation
      {"0123456789abcdef0123\x80", 20},     // after the 16-byte fast path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_invalid_utf8(c.text), c.expected) << "text of " << c.text.size() << " bytes";
  }
}

TEST(ReadDataFile, ReadsTheTextOrStandsInWithNotOk) {
  TempDir dir;
  const auto good = dir.write("good.txt", "1:2\n2:1\n1,2,1\n");
  const auto bad = dir.write("bad.txt", "1:2\n\xFF\n");
  const auto empty = dir.write("empty.txt", "");
  std::filesystem::create_directory(dir.path() / "folder.txt");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.txt");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zeros.txt");

  struct Case {
    std::filesystem::path file;
    std::string_view text;
    DataFileState state;
  };
  const Case cases[] = {
      {good, "1:2\n2:1\n1,2,1\n", DataFileState::kRead},
      {empty, "", DataFileState::kRead},
      {bad, "not ok", DataFileState::kNotUtf8},
      {dir.path() / "missing.txt", "not ok", DataFileState::kMissing},
      {dir.path() / "dangling.txt", "not ok", DataFileState::kMissing},
      {dir.path() / "folder.txt", "not ok", DataFileState::kUnreadable},
      {dir.path() / "zeros.txt", "not ok", DataFileState::kDevice},
  };
  for (const Case& c : cases) {
    const DataFile file = read_data_file(c.file.c_str());
    EXPECT_EQ(file.text(), c.text) << c.file;
    EXPECT_EQ(file.state(), c.state) << c.file;
  }
  EXPECT_NE(describe_data_file_state(read_data_file(bad.c_str())).find("offset 4"),
            std::string::npos);
}

// The text is let go once the graph is read, before the drawing takes its
// memory: the whole buffer goes back to the allocator, not only its length.
TEST(ReadDataFile, ReleasingTheTextFreesItsMemory) {
  TempDir dir;
  const auto large = dir.write("large.txt", std::string(1 << 20, '1'));
  DataFile file = read_data_file(large.c_str());
  ASSERT_EQ(file.text().size(), std::size_t{1} << 20);
  const std::size_t before = heap_in_use();
  file.release_text();
  EXPECT_TRUE(file.text().empty());
  EXPECT_EQ(file.state(), DataFileState::kRead);
  EXPECT_GE(before - heap_in_use(), std::size_t{1} << 20);
}

TEST(ReadDataFile, UnreadableFileIsReportedWithTheSystemError) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  TempDir dir;
  const auto file = dir.write("locked.txt", "1,1\n");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const DataFile data = read_data_file(file.c_str());
  EXPECT_EQ(data.state(), DataFileState::kUnreadable);
  EXPECT_NE(describe_data_file_state(data).find("EACCES"), std::string::npos);
}

}  // namespace

/*
 * Saves bytes with replace_file into real files in a fresh folder, then checks the result, the
 * contents on disk and the folder's listing. A save writes a temporary file beside the target and
 * renames it over the target, so the tests look at both ends: what the final name holds, and
 * whether a temporary name was left behind. Failures are provoked through the file system itself,
 * with a folder in the way, a size limit, planted links and permission bits.
 */
#include "picture/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The new content differs from every older text the tests write, so reading a file back tells
// which version it holds.
class ReplaceFile : public InFreshFolder {
 protected:
  const Bytes bytes_ = as_bytes("the new content");
};

}  // namespace

// The token becomes 16 lower-case hex digits padded with zeros, so 0x1f gives fourteen zeros and
// then 1f. The dot goes before the last path component, not before the folder. Staying in the same
// folder matters because a rename cannot cross file systems.
TEST(TemporaryName, IsHiddenInTheSameFolder) {
  EXPECT_EQ(temporary_name("graph.png", 0x1f), ".graph.png.000000000000001f");
  EXPECT_EQ(temporary_name("out/graph.png", 0xfedcba9876543210u),
            "out/.graph.png.fedcba9876543210");
}

TEST_F(ReplaceFile, CreatesTheFileWithTheUmaskApplied) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t previous = umask(mask);
    // The second round has to create the file anew. Replacing the one from the first round would
    // keep its 0644 and hide the effect of the new mask.
    fs::remove("graph.png");
    const DrawResult written = replace_file("graph.png", bytes_);
    // The mask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(previous);
    ASSERT_TRUE(written.has_value()) << describe(written.error());
    struct stat info {};
    ASSERT_EQ(stat("graph.png", &info), 0);
    // Mask 022 gives 0644 and mask 077 gives 0600.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

TEST_F(ReplaceFile, ReplacesAnExistingFileWithoutWritingIntoIt) {
  folder_.write("graph.png", "an older picture");
  // A second name for the old file shows whether it was overwritten in place.
  fs::create_hard_link("graph.png", "old.png");
  const DrawResult written = replace_file("graph.png", bytes_);
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  // The rename gave the name graph.png to a new file, while this second name still leads to the
  // old one.
  EXPECT_EQ(read_file("old.png"), "an older picture");
  EXPECT_EQ(entries(), (std::vector<std::string>{"graph.png", "old.png"}));
}

TEST_F(ReplaceFile, ReplacesALinkNamedLikeTheFileInsteadOfItsTarget) {
  folder_.write("target.txt", "not a picture");
  fs::create_symlink("target.txt", "graph.png");
  const DrawResult written = replace_file("graph.png", bytes_);
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  // A rename replaces the link itself and does not follow it.
  EXPECT_FALSE(fs::is_symlink("graph.png"));
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  EXPECT_EQ(read_file("target.txt"), "not a picture");
  EXPECT_EQ(entries(), (std::vector<std::string>{"graph.png", "target.txt"}));
}

TEST_F(ReplaceFile, AFolderNamedLikeTheFileIsAFileFailure) {
  // A file cannot be renamed over a folder, so this save fails at its last step, when the
  // temporary file already exists. The listing below shows that it was removed again.
  fs::create_directory("graph.png");
  const DrawResult written = replace_file("graph.png", bytes_);
  ASSERT_FALSE(written.has_value());
  const DrawFailure& failure = written.error();
  EXPECT_EQ(failure.kind, DrawFailureKind::kFile);
  EXPECT_EQ(failure.file.error_number, EISDIR);
  EXPECT_EQ(failure.file.file, "graph.png");
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(
      describe(failure).rfind(
          "file failure: renaming a temporary file to \"graph.png\" failed: error 21 (EISDIR)", 0),
      0u)
      << describe(failure);
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
  EXPECT_TRUE(fs::is_empty("graph.png"));
}

// A file size limit makes the first write stop short and the next one fail.
TEST_F(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  folder_.write("graph.png", "an older picture");
  const DrawResult written = [&] {
    // The limit lives only inside the lambda. Of the 20000 bytes, 10000 fit, and the write after
    // that fails with EFBIG.
    const FileSizeLimit limit(10000);
    return replace_file("graph.png", Bytes(20000, 7));
  }();

  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, DrawFailureKind::kFile);
  EXPECT_EQ(written.error().file.action, "writing a temporary file for");
  EXPECT_EQ(written.error().file.error_number, EFBIG);
  EXPECT_EQ(read_file("graph.png"), "an older picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

// A link planted under a temporary name is refused, never written through,
// and the next name is tried; when every name is taken the save gives up.
TEST_F(ReplaceFile, NeverWritesThroughAPlantedTemporaryName) {
  folder_.write("victim.txt", "keep");
  fs::create_symlink("victim.txt", temporary_name("graph.png", 7));

  std::vector<std::uint64_t> tokens{7, 7, 8};
  std::size_t next = 0;
  // Tokens 7 and 7 hit the planted link and 8 is free, so three asks are expected. Past the end
  // the last token repeats while the counter goes on, so a surplus ask would show in the count.
  const DrawResult written = replace_file(
      "graph.png", bytes_, [&] { return tokens[std::min(next++, tokens.size() - 1)]; });
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  EXPECT_EQ(read_file("victim.txt"), "keep");
  // The link was not made by the save, so cleaning up must leave it in place.
  EXPECT_TRUE(fs::is_symlink(temporary_name("graph.png", 7)));

  int asked = 0;
  fs::create_symlink("victim.txt", temporary_name("other.png", 7));
  // The same token comes back each time, so the call ends only because the number of tries is
  // bounded. The test asks for more than one try and leaves the bound itself open.
  const DrawResult refused = replace_file("other.png", bytes_, [&] {
    ++asked;
    return std::uint64_t{7};
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().file.error_number, EEXIST);
  EXPECT_EQ(refused.error().file.action, "creating a temporary file for");
  EXPECT_GT(asked, 1);
  EXPECT_FALSE(fs::exists("other.png"));
  EXPECT_EQ(read_file("victim.txt"), "keep");
}

TEST_F(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
    folder_.write("graph.png", "an older picture");
    // Setting the mode directly bypasses the umask. A newly created file under the common mask 022
    // would get 0644, so the 0600 and 0640 rounds tell kept permissions from default ones.
    ASSERT_EQ(chmod("graph.png", mode), 0);
    const DrawResult written = replace_file("graph.png", bytes_);
    ASSERT_TRUE(written.has_value()) << describe(written.error());
    struct stat info {};
    ASSERT_EQ(stat("graph.png", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
    EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  }
}

TEST_F(ReplaceFile, LeavesAFileItMayNotWriteAlone) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write any file; the run as another user is in faults_test";
  folder_.write("graph.png", "a protected picture");
  ASSERT_EQ(chmod("graph.png", 0444), 0);
  // Renaming over a file needs write permission on the folder only, which is granted here. The
  // refusal therefore has to come from looking at the old file's own permissions.
  const DrawResult written = replace_file("graph.png", bytes_);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, DrawFailureKind::kFile);
  EXPECT_EQ(written.error().file.error_number, EACCES);
  EXPECT_EQ(read_file("graph.png"), "a protected picture");
  EXPECT_EQ(entries(), (std::vector<std::string>{"graph.png"}));
}

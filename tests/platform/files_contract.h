// The runs of the files layer (platform/files.h) that every system passes
// alike, written once. Each system's files test defines the fixture
// FilesContract in an anonymous namespace and then includes this file, so
// that the runs are compiled once in each build and named alike in both. The
// fixture runs each test in a fresh empty folder as its current folder and
// brings what differs from one system to another:
//
//   entries()                    the folder's entries, sorted
//   write_file(name, content)    makes a file
//   kNoSuchFile, kNoSuchFolder   the error of reading a missing file, and of
//                                one whose folder is missing too
//   kIsAFolder                   the error of reading a folder
//   kMayNotWrite                 the error of replacing a read-only file
//   kFileExists                  the error when every temporary name is taken
//   is_rename_over_folder_error(e), is_failed_write_error(e)
//                                whether a rename over a folder, or a write
//                                that fails midway, may fail with e
//   Pipe                         a named pipe, its writing end held by the
//                                test: error(), name(), open_writing_end(),
//                                write(piece), close_writing_end()
//   FailingWrite                 bytes whose write fails midway while the
//                                object lives: error(), bytes()
//   plant(name)                  leaves something under `name` that reads as
//                                "keep": a link to victim.txt where it may
//   make_read_only(name)         true when done
//   why_read_only_is_writable()  the reason to skip that run, or null
//
// as well as the test file's read_file(name), Bytes, as_bytes, Replaced and
// describe. ReadCase and expect_read below serve a system's own read runs
// too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace {

// A file to read, and what read_whole_file gives for it.
struct ReadCase {
  const char* name;
  std::string bytes;  // when read
  int error_number;   // when not
  bool missing;
  bool device;
};

void expect_read(const ReadCase& c) {
  const auto read = read_whole_file(c.name);
  if (c.error_number == 0 && !c.device) {
    ASSERT_TRUE(read.has_value()) << c.name << ": error " << read.error().error_number;
    EXPECT_EQ(Bytes(read.value().begin(), read.value().end()), as_bytes(c.bytes)) << c.name;
  } else {
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().error_number, c.error_number) << c.name;
    EXPECT_EQ(read.error().missing, c.missing) << c.name;
    EXPECT_EQ(read.error().device, c.device) << c.name;
  }
}

// Bytes come back as stored: CR LF pairs and a Ctrl-Z (which ends a file
// read in text mode on Windows) included.
TEST_F(FilesContract, ReadsTheBytesOrSaysWhyNot) {
  std::string large(100000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 251);
  const std::string crlf =
      "1:2\r\n2:1\r\n\x1a"
      "1,2,1\r\n";
  write_file("large.bin", large);
  write_file("empty.txt", "");
  write_file("small.txt", "1:2\n");
  write_file("crlf.txt", crlf);
  std::filesystem::create_directory("folder.txt");

  const ReadCase cases[] = {
      {"large.bin", large, 0, false, false},
      {"empty.txt", "", 0, false, false},
      {"small.txt", "1:2\n", 0, false, false},
      {"crlf.txt", crlf, 0, false, false},
      {"missing.txt", "", kNoSuchFile, true, false},
      {"no folder/missing.txt", "", kNoSuchFolder, true, false},
      {"folder.txt", "", kIsAFolder, false, false},
  };
  for (const ReadCase& c : cases) expect_read(c);
}

// A pipe tells no size beforehand, so the reader must grow its buffer, many
// times over, keeping what it already has, and read until the writer closes.
TEST_F(FilesContract, ReadsAPipeToItsEnd) {
  Pipe pipe;
  ASSERT_EQ(pipe.error(), 0);
  Bytes sent(300000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = std::uint8_t(i * 13 % 256);
  std::thread writer([&] {
    // Small writes, so that the reader sees the bytes arrive in pieces.
    if (pipe.open_writing_end()) {
      for (std::size_t at = 0; at < sent.size(); at += 1000) {
        const std::size_t piece = std::min<std::size_t>(1000, sent.size() - at);
        if (!pipe.write(std::span(sent).subspan(at, piece))) break;
      }
    }
    pipe.close_writing_end();
  });
  const auto read = read_whole_file(pipe.name().c_str());
  writer.join();
  ASSERT_TRUE(read.has_value()) << read.error().error_number;
  EXPECT_EQ(Bytes(read.value().begin(), read.value().end()), sent);
}

TEST_F(FilesContract, CreatesTheFileOrReplacesItWithoutWritingIntoIt) {
  const Bytes bytes = as_bytes("the new content");
  const Replaced made = replace_file("graph.png", as_bytes("the first content"));
  ASSERT_TRUE(made.has_value()) << describe(made.error());
  EXPECT_EQ(read_file("graph.png"), "the first content");

  // A second name for the old file shows whether it was overwritten in place.
  std::filesystem::create_hard_link("graph.png", "old.png");
  const Replaced replaced = replace_file("graph.png", bytes);
  ASSERT_TRUE(replaced.has_value()) << describe(replaced.error());
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes);
  EXPECT_EQ(read_file("old.png"), "the first content");
  EXPECT_EQ(entries(), (std::vector<std::string>{"graph.png", "old.png"}));
}

TEST_F(FilesContract, AFolderNamedLikeTheFileFailsToBeRenamedOver) {
  std::filesystem::create_directory("graph.png");
  const Replaced written = replace_file("graph.png", as_bytes("the new content"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().step, ReplaceStep::kRenaming);
  EXPECT_PRED1(is_rename_over_folder_error, written.error().error_number);
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
  EXPECT_TRUE(std::filesystem::is_empty("graph.png"));
}

TEST_F(FilesContract, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  write_file("graph.png", "an older picture");
  Replaced written;
  {
    const FailingWrite failing;
    ASSERT_EQ(failing.error(), 0);
    written = replace_file("graph.png", failing.bytes());
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().step, ReplaceStep::kWriting);
  EXPECT_PRED1(is_failed_write_error, written.error().error_number);
  EXPECT_EQ(read_file("graph.png"), "an older picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

// A file that may not be written is left as it is, and nothing is made
// beside it.
TEST_F(FilesContract, LeavesAFileItMayNotWriteAlone) {
  if (const char* why = why_read_only_is_writable()) GTEST_SKIP() << why;
  write_file("graph.png", "a protected picture");
  ASSERT_TRUE(make_read_only("graph.png"));
  const Replaced written = replace_file("graph.png", as_bytes("the new content"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().step, ReplaceStep::kCheckingWriteAccess);
  EXPECT_EQ(written.error().error_number, kMayNotWrite);
  EXPECT_EQ(read_file("graph.png"), "a protected picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

// Whatever is found under a temporary name is never written into, nor
// through where it is a link, and the next name is tried; when every name is
// taken the save gives up.
TEST_F(FilesContract, NeverWritesThroughATakenTemporaryName) {
  const Bytes bytes = as_bytes("the new content");
  write_file("victim.txt", "keep");
  const std::string taken = temporary_name("graph.png", 7);
  plant(taken);
  const std::filesystem::file_type planted = std::filesystem::symlink_status(taken).type();

  const std::vector<std::uint64_t> tokens{7, 7, 8};
  std::size_t next = 0;
  const Replaced written =
      replace_file("graph.png", bytes, [&] { return tokens[std::min(next++, tokens.size() - 1)]; });
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes);
  EXPECT_EQ(std::filesystem::symlink_status(taken).type(), planted);
  EXPECT_EQ(read_file(taken), "keep");
  EXPECT_EQ(read_file("victim.txt"), "keep");

  int asked = 0;
  const std::string always_taken = temporary_name("other.png", 7);
  plant(always_taken);
  const Replaced refused = replace_file("other.png", bytes, [&] {
    ++asked;
    return std::uint64_t{7};
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().step, ReplaceStep::kCreatingTemporary);
  EXPECT_EQ(refused.error().error_number, kFileExists);
  EXPECT_GT(asked, 1);
  EXPECT_FALSE(std::filesystem::exists("other.png"));
  EXPECT_EQ(read_file(always_taken), "keep");
  EXPECT_EQ(read_file("victim.txt"), "keep");
}

}  // namespace

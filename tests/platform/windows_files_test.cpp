// The Windows files layer, run under wine or on Windows: whole files and
// pipes read as they are, the standard streams written byte for byte with
// their failures reported, and graph.png replaced whole or left alone.
#include "platform/files.h"

#include <gtest/gtest.h>

// As in the files layer: the system names a kind of token information so.
#define TokenSource WindowsTokenSourceClass
#include <windows.h>
#undef TokenSource
#undef ReplaceFile  // the system's, which names the fixture below otherwise

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Replaced = Result<void, ReplaceFailure>;

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string read_file(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& file, const std::string& content) {
  std::ofstream stream(file, std::ios::binary);
  stream << content;
}

std::string describe(const ReplaceFailure& failure) {
  return "step " + std::to_string(int(failure.step)) + ", error " +
         std::to_string(failure.error_number);
}

// Each test in a fresh empty folder under the system's temporary folder, as
// its current folder; the folder goes with everything in it.
class InFreshFolder : public ::testing::Test {
 protected:
  InFreshFolder() : previous_(fs::current_path()) {
    folder_ = fs::temp_directory_path() /
              ("cyclecheck-test-" + std::to_string(random_token() & 0xffffffffffffu));
    fs::create_directory(folder_);
    fs::current_path(folder_);
  }
  ~InFreshFolder() override {
    fs::current_path(previous_);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(folder_, ignored);
  }

  /// The names of the folder's entries, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path previous_;
  fs::path folder_;
};

// Makes `handle` the process's standard output for the life of the object.
class StdoutTo {
 public:
  explicit StdoutTo(HANDLE handle) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StdoutTo() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  HANDLE saved_;
};

// Everything a pipe's reader gets until the writing end is closed.
std::string drain(HANDLE reader) {
  std::string received;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    received.append(buffer, got);
  }
  return received;
}

class ReadWholeFile : public InFreshFolder {};
class WriteStandardStream : public InFreshFolder {};
class ReplaceFile : public InFreshFolder {
 protected:
  const Bytes bytes_ = as_bytes("the new content");
};

}  // namespace

// Bytes come back as stored: CR LF pairs and a Ctrl-Z (which ends a file
// read in text mode) included.
TEST_F(ReadWholeFile, ReadsTheBytesOrSaysWhyNot) {
  std::string large(100000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 251);
  write_file("large.bin", large);
  write_file("empty.txt", "");
  write_file("windows.txt",
             "1:2\r\n2:1\r\n\x1a"
             "1,2,1\r\n");
  fs::create_directory("folder.txt");

  struct Case {
    const char* name;
    std::string bytes;  // when read
    DWORD error;        // when not
    bool missing;
  };
  const Case cases[] = {
      {"large.bin", large, 0, false},
      {"empty.txt", "", 0, false},
      {"windows.txt",
       "1:2\r\n2:1\r\n\x1a"
       "1,2,1\r\n",
       0, false},
      {"missing.txt", "", ERROR_FILE_NOT_FOUND, true},
      {"no folder/missing.txt", "", ERROR_PATH_NOT_FOUND, true},
      {"folder.txt", "", ERROR_ACCESS_DENIED, false},
  };
  for (const Case& c : cases) {
    const auto read = read_whole_file(c.name);
    if (c.error == 0) {
      ASSERT_TRUE(read.has_value()) << c.name << ": error " << read.error().error_number;
      EXPECT_EQ(Bytes(read.value().begin(), read.value().end()), as_bytes(c.bytes)) << c.name;
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error().error_number, int(c.error)) << c.name;
      EXPECT_EQ(read.error().missing, c.missing) << c.name;
    }
  }
}

// A pipe tells no size beforehand, so the reader must grow its buffer, many
// times over, keeping what it already has, and read until the writer closes.
TEST_F(ReadWholeFile, ReadsAPipeToItsEnd) {
  const std::wstring name =
      L"\\\\.\\pipe\\cyclecheck-test-" + std::to_wstring(random_token() & 0xffffffffu);
  const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
  Bytes sent(300000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = std::uint8_t(i * 13 % 256);
  std::thread writer([&] {
    if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    // Small writes, so that the reader sees the bytes arrive in pieces.
    for (std::size_t at = 0; at < sent.size(); at += 1000) {
      DWORD written = 0;
      const auto piece = DWORD(std::min<std::size_t>(1000, sent.size() - at));
      if (!::WriteFile(server, sent.data() + at, piece, &written, nullptr)) break;
    }
    // The reader sees the end once the writer's handle is closed.
    ::CloseHandle(server);
  });
  const std::string utf8_name(name.begin(), name.end());  // ASCII
  const auto read = read_whole_file(utf8_name.c_str());
  writer.join();
  ASSERT_TRUE(read.has_value()) << read.error().error_number;
  EXPECT_EQ(Bytes(read.value().begin(), read.value().end()), sent);
}

// The pieces arrive in order and unchanged: a line ends with a line feed
// alone, whether standard output is a file or a pipe, and a piece longer
// than a line's buffer arrives whole too.
TEST_F(WriteStandardStream, WritesTheBytesAsGiven) {
  const HANDLE file = ::CreateFileW(L"out.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
  Result<void, int> first = Unexpected(0);
  Result<void, int> second = Unexpected(0);
  {
    const StdoutTo redirected(file);
    first = write_standard_stream(StandardStream::kOutput, {"Starting", "...", "", "\n"});
    second = write_standard_stream(StandardStream::kOutput, {"a\r", "\n", "Job done...\n"});
  }
  ::CloseHandle(file);
  EXPECT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(read_file("out.txt"), "Starting...\na\r\nJob done...\n");

  std::string long_piece(100000, '\0');
  for (std::size_t i = 0; i < long_piece.size(); ++i) long_piece[i] = char(i * 7 % 253);
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 4096));
  std::string received;
  std::thread draining([&] { received = drain(reader); });
  Result<void, int> piped = Unexpected(0);
  {
    const StdoutTo redirected(writer);
    piped =
        write_standard_stream(StandardStream::kOutput, {"Loop (1, 2, 1)", "\n", long_piece, "\n"});
  }
  ::CloseHandle(writer);
  draining.join();
  ::CloseHandle(reader);
  EXPECT_TRUE(piped.has_value()) << piped.error();
  EXPECT_TRUE(received == "Loop (1, 2, 1)\n" + long_piece + "\n")
      << received.size() << " bytes received";
}

// A standard output that cannot be written is a failure with the system's
// code: one opened for reading only, a pipe whose reader has gone (never a
// signal), and none at all.
TEST_F(WriteStandardStream, ReportsAFailedWrite) {
  write_file("read-only.txt", "");
  const HANDLE read_only = ::CreateFileW(L"read-only.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(read_only, INVALID_HANDLE_VALUE) << ::GetLastError();
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  ::CloseHandle(reader);

  struct Case {
    const char* name;
    HANDLE handle;
    std::vector<DWORD> errors;  // any of these
  };
  const Case cases[] = {
      {"a file open for reading", read_only, {ERROR_ACCESS_DENIED}},
      {"a pipe without a reader", writer, {ERROR_NO_DATA, ERROR_BROKEN_PIPE}},
      {"no standard output", nullptr, {ERROR_INVALID_HANDLE}},
  };
  for (const Case& c : cases) {
    Result<void, int> written = {};
    {
      const StdoutTo redirected(c.handle);
      written = write_standard_stream(StandardStream::kOutput, {"Starting...", "\n"});
    }
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), DWORD(written.error())), c.errors.end())
        << c.name << ": error " << written.error();
  }
  ::CloseHandle(writer);
  ::CloseHandle(read_only);
  EXPECT_EQ(read_file("read-only.txt"), "");
}

TEST_F(ReplaceFile, CreatesTheFileOrReplacesItWithoutWritingIntoIt) {
  const Replaced made = replace_file("graph.png", as_bytes("the first content"));
  ASSERT_TRUE(made.has_value()) << describe(made.error());
  EXPECT_EQ(read_file("graph.png"), "the first content");

  // A second name for the old file shows whether it was overwritten in place.
  fs::create_hard_link("graph.png", "old.png");
  const Replaced replaced = replace_file("graph.png", bytes_);
  ASSERT_TRUE(replaced.has_value()) << describe(replaced.error());
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  EXPECT_EQ(read_file("old.png"), "the first content");
  EXPECT_EQ(entries(), (std::vector<std::string>{"graph.png", "old.png"}));
}

TEST_F(ReplaceFile, AFolderNamedLikeTheFileFailsToBeRenamedOver) {
  fs::create_directory("graph.png");
  const Replaced written = replace_file("graph.png", bytes_);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().step, ReplaceStep::kRenaming);
  EXPECT_NE(written.error().error_number, 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
  EXPECT_TRUE(fs::is_empty("graph.png"));
}

// The bytes to write run into a page that may not be read: the system
// refuses the write part way, after the temporary file has been made
// (Windows calls the buffer inaccessible, wine invalid).
TEST_F(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  write_file("graph.png", "an older picture");
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  auto* const pages = static_cast<std::uint8_t*>(
      ::VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  std::fill(pages, pages + page, std::uint8_t{7});
  DWORD previous = 0;
  ASSERT_TRUE(::VirtualProtect(pages + page, page, PAGE_NOACCESS, &previous));

  const Replaced written = replace_file("graph.png", std::span(pages + page / 2, page));
  ::VirtualFree(pages, 0, MEM_RELEASE);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().step, ReplaceStep::kWriting);
  EXPECT_TRUE(written.error().error_number == int(ERROR_NOACCESS) ||
              written.error().error_number == int(ERROR_INVALID_USER_BUFFER))
      << written.error().error_number;
  EXPECT_EQ(read_file("graph.png"), "an older picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

// A file that may not be written is left as it is, and nothing is made
// beside it: a read-only one, and one another program holds open without
// letting others write it.
TEST_F(ReplaceFile, LeavesAFileItMayNotWriteAlone) {
  write_file("read-only.png", "a protected picture");
  ASSERT_TRUE(::SetFileAttributesW(L"read-only.png", FILE_ATTRIBUTE_READONLY));
  write_file("held.png", "a picture in use");
  const HANDLE held = ::CreateFileW(L"held.png", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();

  struct Case {
    const char* name;
    std::string content;
    DWORD error;
  };
  const Case cases[] = {
      {"read-only.png", "a protected picture", ERROR_ACCESS_DENIED},
      {"held.png", "a picture in use", ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    const Replaced written = replace_file(c.name, bytes_);
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().step, ReplaceStep::kCheckingWriteAccess) << c.name;
    EXPECT_EQ(written.error().error_number, int(c.error)) << c.name;
    EXPECT_EQ(read_file(c.name), c.content) << c.name;
  }
  ::CloseHandle(held);
  EXPECT_EQ(entries(), (std::vector<std::string>{"held.png", "read-only.png"}));
}

// A file found under a temporary name is never written into, and the next
// name is tried; when every name is taken the save gives up.
TEST_F(ReplaceFile, RetriesATakenTemporaryName) {
  write_file(temporary_name("graph.png", 7), "keep");
  const std::vector<std::uint64_t> tokens{7, 7, 8};
  std::size_t next = 0;
  const Replaced written = replace_file(
      "graph.png", bytes_, [&] { return tokens[std::min(next++, tokens.size() - 1)]; });
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  EXPECT_EQ(read_file(temporary_name("graph.png", 7)), "keep");

  int asked = 0;
  write_file(temporary_name("other.png", 7), "keep");
  const Replaced refused = replace_file("other.png", bytes_, [&] {
    ++asked;
    return std::uint64_t{7};
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().step, ReplaceStep::kCreatingTemporary);
  EXPECT_EQ(refused.error().error_number, int(ERROR_FILE_EXISTS));
  EXPECT_GT(asked, 1);
  EXPECT_FALSE(fs::exists("other.png"));
  EXPECT_EQ(read_file(temporary_name("other.png", 7)), "keep");
}

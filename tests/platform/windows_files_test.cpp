// The Windows files layer, run under wine or on Windows: the runs every
// system passes alike (tests/platform/files_contract.h), the standard streams
// written byte for byte with their failures reported, and a file another
// program holds left alone.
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
#include <optional>
#include <span>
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

// What tests/platform/files_contract.h asks of a system, as it is here.
class FilesContract : public InFreshFolder {
 protected:
  static constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
  static constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
  static constexpr int kIsAFolder = ERROR_ACCESS_DENIED;
  static constexpr int kMayNotWrite = ERROR_ACCESS_DENIED;
  static constexpr int kFileExists = ERROR_FILE_EXISTS;
  static bool is_rename_over_folder_error(int error) { return error != 0; }
  // Windows calls the buffer inaccessible, wine invalid.
  static bool is_failed_write_error(int error) {
    return error == int(ERROR_NOACCESS) || error == int(ERROR_INVALID_USER_BUFFER);
  }

  // A named pipe of our own, whose writing end opens once a reader connects.
  class Pipe {
   public:
    Pipe()
        : name_(L"\\\\.\\pipe\\cyclecheck-test-" + std::to_wstring(random_token() & 0xffffffffu)),
          server_(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr)),
          error_(server_ == INVALID_HANDLE_VALUE ? int(::GetLastError()) : 0) {}
    ~Pipe() { close_writing_end(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int error() const { return error_; }
    std::string name() const { return std::string(name_.begin(), name_.end()); }  // ASCII
    bool open_writing_end() {
      return ::ConnectNamedPipe(server_, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    }
    bool write(std::span<const std::uint8_t> piece) {
      DWORD written = 0;
      return ::WriteFile(server_, piece.data(), DWORD(piece.size()), &written, nullptr);
    }
    void close_writing_end() {
      if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
      server_ = INVALID_HANDLE_VALUE;
    }

   private:
    std::wstring name_;
    HANDLE server_;
    int error_;
  };

  // Bytes that run into a page that may not be read: the system refuses the
  // write midway, after the temporary file has been made.
  class FailingWrite {
   public:
    FailingWrite() {
      SYSTEM_INFO system{};
      ::GetSystemInfo(&system);
      page_ = system.dwPageSize;
      pages_ = static_cast<std::uint8_t*>(
          ::VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
      if (pages_ == nullptr) {
        error_ = int(::GetLastError());
        return;
      }
      std::fill(pages_, pages_ + page_, std::uint8_t{7});
      DWORD previous = 0;
      if (!::VirtualProtect(pages_ + page_, page_, PAGE_NOACCESS, &previous)) {
        error_ = int(::GetLastError());
      }
    }
    ~FailingWrite() {
      if (pages_ != nullptr) ::VirtualFree(pages_, 0, MEM_RELEASE);
    }
    FailingWrite(const FailingWrite&) = delete;
    FailingWrite& operator=(const FailingWrite&) = delete;

    int error() const { return error_; }
    std::span<const std::uint8_t> bytes() const { return {pages_ + page_ / 2, page_}; }

   private:
    std::size_t page_ = 0;
    std::uint8_t* pages_ = nullptr;
    int error_ = 0;
  };

  // A file: making a link takes a privilege a test cannot count on here.
  static void plant(const std::string& name) { write_file(name, "keep"); }

  static bool make_read_only(const std::string& name) {
    return ::SetFileAttributesW(fs::path(name).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  static const char* why_read_only_is_writable() { return nullptr; }
};

}  // namespace

#include "platform/files_contract.h"

namespace {

class WriteStandardStream : public InFreshFolder {};
class ReplaceFile : public InFreshFolder {
 protected:
  const Bytes bytes_ = as_bytes("the new content");
};

}  // namespace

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

// A file another program holds open without letting others write it is
// left as it is, and nothing is made beside it.
TEST_F(ReplaceFile, LeavesAFileHeldOpenWithoutWriteSharingAlone) {
  write_file("held.png", "a picture in use");
  const HANDLE held = ::CreateFileW(L"held.png", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();
  const Replaced written = replace_file("held.png", bytes_);
  EXPECT_EQ(read_file("held.png"), "a picture in use");
  ::CloseHandle(held);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().step, ReplaceStep::kCheckingWriteAccess);
  EXPECT_EQ(written.error().error_number, int(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(entries(), std::vector<std::string>{"held.png"});
}

namespace {

// Runs tests/windows/interrupted_save, which sits beside this program, in
// the current folder, in a process group of its own, with its standard
// output on a pipe; ends it, if it still runs, when the object goes.
class InterruptedSave {
 public:
  InterruptedSave() {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size())));
    program = (fs::path(program).parent_path() / "interrupted_save.exe").wstring();
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE writer = nullptr;
    if (!::CreatePipe(&reader_, &writer, &inherited, 0)) return;
    ::SetHandleInformation(reader_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writer;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command_line = L"\"" + program + L"\"";
    started_ = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process_);
    ::CloseHandle(writer);
  }
  ~InterruptedSave() {
    if (started_) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 99);
      }
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
    if (reader_ != nullptr) ::CloseHandle(reader_);
  }
  InterruptedSave(const InterruptedSave&) = delete;
  InterruptedSave& operator=(const InterruptedSave&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }
  /// Its standard output up to the first line feed, or up to its end.
  std::string first_line() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(reader_, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    return line;
  }
  /// Its exit status, once it ends within `milliseconds`; nothing otherwise.
  std::optional<DWORD> exit_status(DWORD milliseconds) const {
    DWORD status = 0;
    if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process_.hProcess, &status)) {
      return std::nullopt;
    }
    return status;
  }

 private:
  HANDLE reader_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// Gives the test process a console to share with the programs it starts,
// where it has none that serves: under wine, with its streams on pipes, it
// holds a console handle that answers nothing.
void have_a_console() {
  DWORD process = 0;
  if (::GetConsoleProcessList(&process, 1) == 0) {
    ::FreeConsole();
    ::AllocConsole();
  }
}

// The status a program ends with when the last of its console handlers, the
// system's own, ends it on Ctrl+C: STATUS_CONTROL_C_EXIT, but 0 under wine,
// whose handler ends every program so.
DWORD status_of_ctrl_c() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return wine ? 0 : DWORD(STATUS_CONTROL_C_EXIT);
}

// For its life, Ctrl+C does not end this process.
class IgnoringCtrlC {
 public:
  IgnoringCtrlC() { ::SetConsoleCtrlHandler(nullptr, TRUE); }
  ~IgnoringCtrlC() { ::SetConsoleCtrlHandler(nullptr, FALSE); }
  IgnoringCtrlC(const IgnoringCtrlC&) = delete;
  IgnoringCtrlC& operator=(const IgnoringCtrlC&) = delete;
};

}  // namespace

// Ctrl+C, sent to the console process group of a program that is saving,
// reaches it as a console control event, which runs its handlers on a thread
// of their own. While the temporary file exists the files layer's handler
// removes it; the system's then ends the program with the status of an
// interruption, and the old picture stays. (Wine sends no Ctrl+Break from
// one process to another, and closing a console takes a window.)
TEST_F(ReplaceFile, CtrlCRemovesTheTemporaryFileAndEndsTheProgramAsItWould) {
  have_a_console();
  write_file("graph.png", "an older picture");
  InterruptedSave saving;
  ASSERT_TRUE(saving.started()) << ::GetLastError();
  ASSERT_EQ(saving.first_line(), "ready");
  ASSERT_EQ(entries().size(), 2u) << "no temporary file beside graph.png";
  std::optional<DWORD> status;
  {
    // Windows may deliver a Ctrl+C to every process of the console, this
    // one too, whatever group it names.
    const IgnoringCtrlC test_goes_on;
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, saving.id())) << ::GetLastError();
    status = saving.exit_status(30000);
  }
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, status_of_ctrl_c()) << "the program ended on its own";
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
  EXPECT_EQ(read_file("graph.png"), "an older picture");
}

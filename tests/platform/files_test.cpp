#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

using Replaced = Result<void, ReplaceFailure>;

// For the messages of failed checks.
std::string describe(const ReplaceFailure& failure) {
  return "step " + std::to_string(int(failure.step)) + ", error " +
         std::to_string(failure.error_number);
}

// Points standard output at `fd` for the life of the object.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_ = -1;
};

// What tests/platform/files_contract.h asks of a system, as it is here.
class FilesContract : public InFreshFolder {
 protected:
  static constexpr int kNoSuchFile = ENOENT;
  static constexpr int kNoSuchFolder = ENOENT;
  static constexpr int kIsAFolder = EISDIR;
  static constexpr int kMayNotWrite = EACCES;
  static constexpr int kFileExists = EEXIST;
  static bool is_rename_over_folder_error(int error) { return error == EISDIR; }
  static bool is_failed_write_error(int error) { return error == EFBIG; }

  void write_file(const std::string& name, const std::string& content) const {
    folder_.write(name, content);
  }

  // A FIFO in the folder, whose writing end opens once a reader opens it.
  class Pipe {
   public:
    Pipe() : error_(mkfifo(kName, 0600) == 0 ? 0 : errno) {}
    ~Pipe() { close_writing_end(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int error() const { return error_; }
    std::string name() const { return kName; }
    bool open_writing_end() {
      fd_ = open(kName, O_WRONLY);
      return fd_ >= 0;
    }
    bool write(std::span<const std::uint8_t> piece) {
      return ::write(fd_, piece.data(), piece.size()) >= 0;
    }
    void close_writing_end() {
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }

   private:
    static constexpr const char* kName = "pipe";
    int error_ = 0;
    int fd_ = -1;
  };

  // A file size limit that makes the first write of the bytes stop short
  // and the next one fail. error() is what setting it up failed with;
  // FileSizeLimit reports its own failure as the test's, so 0 here.
  class FailingWrite {
   public:
    int error() const { return 0; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

   private:
    const FileSizeLimit limit_{10000};
    const Bytes bytes_ = Bytes(20000, 7);
  };

  // A link to victim.txt, which a writer that followed links would write.
  static void plant(const std::string& name) { fs::create_symlink("victim.txt", name); }

  static bool make_read_only(const std::string& name) { return chmod(name.c_str(), 0444) == 0; }
  static const char* why_read_only_is_writable() {
    return geteuid() == 0 ? "root may write any file; the run as another user is in faults_test"
                          : nullptr;
  }
};

}  // namespace

#include "platform/files_contract.h"

namespace {

class ReadWholeFile : public InFreshFolder {};
class WriteStandardStream : public InFreshFolder {};

class ReplaceFile : public InFreshFolder {
 protected:
  const Bytes bytes_ = as_bytes("the new content");
};

}  // namespace

// A link to nothing is no file. Devices are not read, neither one that never
// ends nor an empty one, nor through a link.
TEST_F(ReadWholeFile, TakesADanglingLinkForMissingAndReadsNoDevice) {
  fs::create_symlink("nowhere", "dangling.txt");
  fs::create_symlink("/dev/zero", "zeros.txt");
  const ReadCase cases[] = {
      {"dangling.txt", "", ENOENT, true, false},
      {"zeros.txt", "", 0, false, true},
      {"/dev/null", "", 0, false, true},
  };
  for (const ReadCase& c : cases) expect_read(c);
}

// The pieces arrive in order; a write that stops short (at a file size limit
// inside the second piece) is resumed where it stopped, and the failure of
// the resumed write is reported.
TEST_F(WriteStandardStream, WritesEveryPieceInOrderOrReportsTheFailure) {
  const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  Result<void, int> whole = Unexpected(0);
  Result<void, int> cut = Unexpected(0);
  {
    const StdoutTo redirected(fd);
    whole = write_standard_stream(StandardStream::kOutput, {"Starting", "...", "", "\n"});
    const FileSizeLimit limit(22);
    cut = write_standard_stream(StandardStream::kOutput, {"Job done", "...\n"});
  }
  close(fd);
  EXPECT_TRUE(whole.has_value());
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), EFBIG);
  EXPECT_EQ(read_file("out.txt"), "Starting...\nJob done..");
}

// A timer's signal, caught without restarting calls, cuts a write to a slow
// pipe short or interrupts it, again and again: every byte of every piece
// still arrives, in order.
TEST_F(WriteStandardStream, ResumesWritesCutShortBySignals) {
  std::string first(3 << 20, '\0');
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = char(i * 7 % 253);
  const std::string second(5000, 'x');
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);

  static std::atomic<int> alarms{0};
  struct sigaction count_alarm {};
  count_alarm.sa_handler = [](int) { alarms.fetch_add(1); };
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &count_alarm, &previous), 0);  // no SA_RESTART

  // The reader is made with the alarm blocked, so that it goes to the writer.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, std::size_t(n));
      usleep(20);
    }
  });
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);

  itimerval every_ms{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_ms, nullptr);
  Result<void, int> written = Unexpected(0);
  {
    const StdoutTo redirected(ends[1]);
    written = write_standard_stream(StandardStream::kOutput, {first, second, "\n"});
  }
  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  close(ends[1]);
  reader.join();
  close(ends[0]);

  EXPECT_TRUE(written.has_value()) << written.error();
  EXPECT_GT(alarms.load(), 0);
  EXPECT_TRUE(received == first + second + "\n") << received.size() << " bytes received";
}

// A reader that has gone away is a failure to report, not a signal that
// ends the process.
TEST_F(WriteStandardStream, AGoneReaderIsAFailureNotASignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  Result<void, int> written = {};
  {
    const StdoutTo redirected(ends[1]);
    written = write_standard_stream(StandardStream::kOutput, {"lost\n"});
  }
  close(ends[1]);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), EPIPE);
}

TEST(TemporaryName, IsHiddenInTheSameFolder) {
  EXPECT_EQ(temporary_name("graph.png", 0x1f), ".graph.png.000000000000001f");
  EXPECT_EQ(temporary_name("out/graph.png", 0xfedcba9876543210u),
            "out/.graph.png.fedcba9876543210");
}

TEST_F(ReplaceFile, CreatesTheFileWithTheUmaskApplied) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t previous = umask(mask);
    fs::remove("graph.png");
    const Replaced written = replace_file("graph.png", bytes_);
    umask(previous);
    ASSERT_TRUE(written.has_value()) << describe(written.error());
    struct stat info {};
    ASSERT_EQ(stat("graph.png", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

TEST_F(ReplaceFile, ReplacesALinkNamedLikeTheFileInsteadOfItsTarget) {
  folder_.write("target.txt", "not a picture");
  fs::create_symlink("target.txt", "graph.png");
  const Replaced written = replace_file("graph.png", bytes_);
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_FALSE(fs::is_symlink("graph.png"));
  EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  EXPECT_EQ(read_file("target.txt"), "not a picture");
  EXPECT_EQ(entries(), (std::vector<std::string>{"graph.png", "target.txt"}));
}

TEST_F(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
    folder_.write("graph.png", "an older picture");
    ASSERT_EQ(chmod("graph.png", mode), 0);
    const Replaced written = replace_file("graph.png", bytes_);
    ASSERT_TRUE(written.has_value()) << describe(written.error());
    struct stat info {};
    ASSERT_EQ(stat("graph.png", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
    EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
  }
}

// An interruption while the temporary file exists. The child process stops
// itself between the write and the rename; the signal is sent while it is
// stopped and lands as it goes on. A signal the process ignores (as under
// nohup) stays ignored, and the save then completes.
TEST_F(ReplaceFile, AnInterruptionRemovesTheTemporaryFileAndEndsTheProgramAsItWould) {
  struct Case {
    int signal;
    bool ignored;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  const std::string temporary = temporary_name("graph.png", 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.ignored ? ", ignored" : ""));
    folder_.write("graph.png", "an older picture");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignored) signal(c.signal, SIG_IGN);
      const Replaced written = replace_file(
          "graph.png", bytes_, [] { return std::uint64_t{7}; }, [] { raise(SIGSTOP); });
      _exit(written.has_value() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(fs::exists(temporary)) << "the child stopped before it wrote";
    kill(child, c.signal);
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignored) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(as_bytes(read_file("graph.png")), bytes_);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
      EXPECT_EQ(read_file("graph.png"), "an older picture");
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
  }
}

// Once the file is in place the program's own actions are back: a signal
// then ends it without the handler, and one it ignored is ignored still.
TEST_F(ReplaceFile, PutsTheSignalsActionsBackAfterwards) {
  const auto handler_of = [](int signal) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
  };
  const auto previous = signal(SIGHUP, SIG_IGN);
  const Replaced written = replace_file("graph.png", bytes_);
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  signal(SIGHUP, previous);
}

// End-to-end runs of the built program in a throwaway folder: standard
// output byte for byte, the exit status and what standard error names.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "support.h"

namespace {

// One row of the table below: what goes into Data.txt and what the run must give back. With status
// 0 err_parts has to stay empty, because the test then also wants nothing at all on standard
// error.
struct RunCase {
  const char* name;
  const char* data;  // nullptr: no Data.txt at all
  const char* out;
  int status;
  std::vector<std::string> err_parts;  // each must appear on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase;
// without it a failing case is shown as the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, PrintsExactlyTheExpectedLines) {
  const RunCase& c = GetParam();
  TempDir dir;
  if (c.data != nullptr) dir.write("Data.txt", c.data);
  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.status, c.status);
  if (c.status == 0) {
    EXPECT_EQ(outcome.err, "");
  }
  for (const auto& part : c.err_parts) {
    EXPECT_NE(outcome.err.find(part), std::string::npos) << "\"" << part << "\" not in: " << outcome.err;
  }
  // Exactly one line end is allowed, so a failure that spreads over several lines fails here even
  // when each part was found.
  if (c.status == 101) {
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
}

constexpr const char* kStartOnly = "Starting...\n";

// The first five cases end with status 0, cycle or not: in failed_step, 3 lists only 1, so the
// step from 3 to 2 fails. Positions count from 1: "1:2," has four characters, so its empty piece
// is at column 5, and the number in too_large, 2^64, starts at column 3. The byte-order mark is a
// literal of its own because a hex escape would otherwise take in the digit 1 after it. The last
// argument turns each name into part of a test name, so names must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunTest,
    ::testing::Values(
        RunCase{"cycle", "1:2,3\n2:3\n3:1\n1,2,3,1\n",
                "Starting...\nLoop (1, 2, 3, 1) is a cycle\nGraph saved to graph.png\nJob done...\n",
                0, {}},
        RunCase{"open_path", "1:2,3\n2:3\n3:1\n1,2,3\n",
                "Starting...\nLoop (1, 2, 3) is not a cycle\nGraph saved to graph.png\nJob done...\n",
                0, {}},
        RunCase{"failed_step", "1:2,3\n2:3\n3:1\n2,3,2\n",
                "Starting...\npath list is not a complete / viable line to make a cicle\n"
                "Loop (2, 3, 2) is not a cycle\nGraph saved to graph.png\nJob done...\n",
                0, {}},
        RunCase{"missing_node", "1:1\n4,1,4\n",
                "Starting...\nThere is no node with id that is found in path\n"
                "Loop (4, 1, 4) is not a cycle\nGraph saved to graph.png\nJob done...\n",
                0, {}},
        RunCase{"reused_point", "1:2\n2:1\n1,2,1,2,1\n",
                "Starting...\nPoint was used more then 1 time\n"
                "Loop (1, 2, 1, 2, 1) is not a cycle\nGraph saved to graph.png\nJob done...\n",
                0, {}},
        RunCase{"missing_file", nullptr, kStartOnly, 101, {"path holds no id", "missing"}},
        RunCase{"no_path_line", "1:2\n2:1\n", kStartOnly, 101, {"path holds no id"}},
        RunCase{"empty_file", "", kStartOnly, 101, {"path holds no id"}},
        RunCase{"not_utf8", "1:2\n\xFE\n1,2\n", kStartOnly, 101, {"path holds no id", "not UTF-8"}},
        RunCase{"crlf", "1:2\r\n2:1\r\n1,2,1\r\n", kStartOnly, 101,
                {"Data.txt:1:", "\\r", "not a decimal digit", "Windows (CRLF)"}},
        RunCase{"byte_order_mark", "\xEF\xBB\xBF" "1:1\n1,1\n", kStartOnly, 101,
                {"Data.txt:1:1:", "byte-order mark"}},
        RunCase{"empty_piece", "1:2,\n", kStartOnly, 101, {"Data.txt:1:5:", "empty"}},
        RunCase{"too_large", "1,18446744073709551616\n", kStartOnly, 101,
                {"Data.txt:1:3:", "larger than"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A folder, a dangling link and a device (here one that never ends) stand
// in as "not ok", and the hint after the empty-path message says why.
TEST(Run, DataFileThatIsNoFileActsAsMissing) {
  struct Case {
    const char* link_to;  // nullptr: a folder
    const char* hint;
  };
  const Case cases[] = {
      {nullptr, "./Data.txt could not be read: error 21 (EISDIR): Is a directory"},
      {"nowhere", "./Data.txt is missing"},
      {"/dev/zero", "./Data.txt could not be read: it names a device, not a file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.link_to == nullptr) {
      std::filesystem::create_directory(dir.path() / "Data.txt");
    } else {
      // The target need not exist: "nowhere" is looked up beside the link, in the fresh folder,
      // and so leads to nothing.
      std::filesystem::create_symlink(c.link_to, dir.path() / "Data.txt");
    }
    const RunOutcome outcome = run_program(dir.path());
    EXPECT_EQ(outcome.out, kStartOnly) << c.hint;
    EXPECT_EQ(outcome.status, 101) << c.hint;
    EXPECT_NE(outcome.err.find(c.hint), std::string::npos) << outcome.err;
  }
}

TEST(Run, FailedWritesToStandardOutputStopTheRun) {
  struct Case {
    StdoutMode mode;
    const char* system_error;
  };
  // A write to /dev/full gives ENOSPC, one to a pipe whose reading end was closed before the fork
  // gives EPIPE, and one to a closed descriptor gives EBADF.
  const Case cases[] = {
      {StdoutMode::kFullDevice, "ENOSPC"},
      {StdoutMode::kBrokenPipe, "EPIPE"},
      {StdoutMode::kClosed, "EBADF"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A valid cycle, so that the output is the only thing that can fail.
    dir.write("Data.txt", "1:2\n2:1\n1,2,1\n");
    RunOptions options;
    options.stdout_mode = c.mode;
    const RunOutcome outcome = run_program(dir.path(), options);
    // A death by SIGPIPE would show as 128 + 13 = 141, since the child starts with that signal at
    // its default.
    EXPECT_EQ(outcome.status, 101) << c.system_error;  // not killed by SIGPIPE
    EXPECT_NE(outcome.err.find("standard output"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.system_error), std::string::npos) << outcome.err;
  }
}

// A run that does not end is killed at its time limit and fails the test,
// rather than holding up the suite: one that waits with its output unread,
// and one that waits on a pipe with room left, which never fills.
TEST(RunTimeLimit, KillsARunThatDoesNotEndAndFailsTheTest) {
  TempDir dir;
  // The exec puts sleep in the shell's own process, so the kill reaches the sleeper and no child
  // is left holding the pipes open.
  const std::filesystem::path waiting =
      dir.write("waiting", "#!/bin/sh\nprintf x\nexec sleep 60\n");
  // The file is written without execute permission; execve would fail and the child would exit
  // with 127 at once.
  std::filesystem::permissions(waiting, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  for (const StdoutMode mode : {StdoutMode::kPipe, StdoutMode::kPipeBreakingAfter}) {
    RunOptions options;
    options.program = waiting.string();
    options.stdout_mode = mode;
    // Used by the second mode only: one byte of the 100 allowed is written, so the pipe stays 99
    // short of full and only the deadline ends the wait.
    options.stdout_bytes = 100;
    options.time_limit = std::chrono::seconds(1);
    RunOutcome outcome;
    // The macro catches the failure that run_program adds and passes only if there is exactly one,
    // with this text in it.
    EXPECT_NONFATAL_FAILURE(outcome = run_program(dir.path(), options),
                            "the program did not end within 1 s");
    EXPECT_EQ(outcome.status, 128 + SIGKILL);
    // What was written before the kill is still collected, in both modes.
    EXPECT_EQ(outcome.out, "x");
  }
  RunOutcome outcome;
  EXPECT_NONFATAL_FAILURE(
      outcome = run_command({"sleep", "60"}, dir.path(), std::chrono::seconds(1)),
      "sleep did not end within 1 s");
  EXPECT_EQ(outcome.status, 128 + SIGKILL);
}

}  // namespace

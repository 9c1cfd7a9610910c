// Running out of memory: every allocation of a whole run failed in turn (a
// build of the program whose Nth allocation fails), and whole runs under
// limits of the address space. Each run must end with status 0 or with 101
// and one sentence, leave the earlier picture or a complete new one, and no
// other file.
#include "out_of_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

#if !defined(CYCLECHECK_FAILING_ALLOCATIONS_BINARY)
#error "the build must name the program whose allocations fail"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kOldPicture = "the picture of an earlier run";

std::string triangle() { return "1:2,3\n2:3\n3:1\n1,2,3,1\n"; }

// 200 nodes, three connections each, and the cycle through all of them: a
// long verdict, many labels and strokes.
std::string two_hundred_nodes() {
  std::string text;
  for (int i = 1; i <= 200; ++i) {
    text += std::to_string(i) + ":" + std::to_string(i % 200 + 1) + "," +
            std::to_string((i + 6) % 200 + 1) + "," + std::to_string((i + 12) % 200 + 1) + "\n";
  }
  for (int i = 1; i <= 200; ++i) text += std::to_string(i) + ",";
  return text + "1\n";
}

// Checks one run's ending: status, output, picture and the folder. Where
// fontconfig's own allocations fail too, it reports them itself on
// standard error ("Fontconfig error: ... cannot get parse buffer") and goes
// on: `fontconfig_lines` allows such lines before ours.
void expect_clean_ending(const RunOutcome& outcome, const fs::path& dir,
                         bool fontconfig_lines = false) {
  std::string err = outcome.err;
  if (fontconfig_lines) {
    while (err.starts_with("Fontconfig ")) err.erase(0, err.find('\n') + 1);
  }
  if (outcome.status == 0) {
    EXPECT_TRUE(outcome.out.ends_with("Graph saved to graph.png\nJob done...\n")) << outcome.out;
    EXPECT_EQ(err, "");
  } else {
    ASSERT_EQ(outcome.status, 101) << outcome.err;
    // One line, ours, and no word from the standard library.
    EXPECT_TRUE(err.starts_with("cyclecheck: ")) << outcome.err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << outcome.err;
    EXPECT_EQ(outcome.out.find("Job done"), std::string::npos) << outcome.out;
  }
  const std::string picture = read_file(dir / "graph.png");
  if (picture != kOldPicture) {
    std::string error;
    const DecodedPng png = decode_png(dir / "graph.png", &error);
    EXPECT_EQ(png.width, 800u) << "graph.png is neither the old file nor a picture: " << error;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Data.txt", "graph.png"}));
}

RunOutcome run_in_fresh_folder(const std::string& data, RunOptions options, TempDir& dir) {
  dir.write("Data.txt", data);
  dir.write("graph.png", kOldPicture);
  return run_program(dir.path(), options);
}

struct Input {
  const char* name;
  std::string (*data)();
};
const Input kInputs[] = {{"triangle", triangle}, {"two_hundred_nodes", two_hundred_nodes}};
void PrintTo(const Input& input, std::ostream* out) { *out << input.name; }

// The allocations of one whole run, each failed in its own run: that one
// alone, or that one and every later one. The runs are shared out among
// shards that CTest runs side by side. Under AddressSanitizer a run takes
// about half a second: there the second kind runs only when
// CYCLECHECK_LONG_SWEEP=1 asks for it (CYCLECHECK_LONG_SWEEP=1 scripts/test).
constexpr int kShards = 4;

struct Failing {
  const char* name;
  const char* variable;
};
const Failing kFailings[] = {{"only", "CYCLECHECK_FAIL_ALLOCATION"},
                             {"from", "CYCLECHECK_FAIL_ALLOCATIONS_FROM"}};
void PrintTo(const Failing& failing, std::ostream* out) { *out << failing.variable; }

class EveryAllocationFails : public testing::TestWithParam<std::tuple<Input, Failing, int>> {};

TEST_P(EveryAllocationFails, EndsTheRunWithAStopOrItsUsualEnd) {
  const auto [input, failing, shard] = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  const char* long_sweep = std::getenv("CYCLECHECK_LONG_SWEEP");
  if (std::string(failing.name) == "from" &&
      (long_sweep == nullptr || std::string(long_sweep) != "1")) {
    GTEST_SKIP() << "CYCLECHECK_LONG_SWEEP=1 runs this sweep under the sanitizers too";
  }
#endif
  TempDir counted;
  const fs::path count_file = counted.path() / "count.txt";
  RunOptions options;
  options.program = CYCLECHECK_FAILING_ALLOCATIONS_BINARY;
  options.environment = {"CYCLECHECK_COUNT_ALLOCATIONS=" + count_file.string()};
  const RunOutcome whole = run_in_fresh_folder(input.data(), options, counted);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::uint64_t allocations = std::stoull(read_file(count_file));
  ASSERT_GT(allocations, 10u);

  int stops = 0;
  for (std::uint64_t n = 1 + std::uint64_t(shard); n <= allocations; n += kShards) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations);
    TempDir dir;
    options.environment = {std::string(failing.variable) + "=" + std::to_string(n)};
    const RunOutcome outcome = run_in_fresh_folder(input.data(), options, dir);
    expect_clean_ending(outcome, dir.path());
    if (outcome.status == 101) {
      ++stops;
      EXPECT_NE(outcome.err.find("out of memory while "), std::string::npos) << outcome.err;
    }
    if (testing::Test::HasFailure()) break;
  }
  // Most allocations are needed: failing them must stop the run.
  EXPECT_GT(stops, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, EveryAllocationFails,
                         testing::Combine(testing::ValuesIn(kInputs), testing::ValuesIn(kFailings),
                                          testing::Range(0, kShards)),
                         [](const testing::TestParamInfo<EveryAllocationFails::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name + "_shard" +
                                  std::to_string(std::get<2>(info.param));
                         });

// Whole runs of the program itself under limits of its address space, from
// too little to start the C library to enough for the whole run. (The
// sanitizers' shadow memory needs far more address space than any limit
// here.)
TEST(AddressSpaceLimit, EndsEachRunWithAStopOrItsUsualEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs terabytes of address space";
#else
  const std::string thousand_nodes = [] {
    std::string text;
    for (int i = 1; i <= 1000; ++i) {
      text += std::to_string(i) + ":" + std::to_string(i % 1000 + 1) + "," +
              std::to_string((i + 499) % 1000 + 1) + "\n";
    }
    return text + "1,2,3,4,1\n";
  }();
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {{"triangle", triangle()}, {"1,000 nodes", thousand_nodes}};
  for (const Case& c : cases) {
    int stops = 0;
    bool finished = false;
    // Each limit three times: each run lays its memory out anew, and a
    // library that fails short of memory may crash in some layouts only.
    for (std::uint64_t run = 0; run < 3 * 31; ++run) {
      const std::uint64_t mib = 4 + run / 3 * 2;
      SCOPED_TRACE(testing::Message() << c.name << " under " << mib << " MiB");
      TempDir dir;
      RunOptions options;
      options.address_space_limit = mib << 20;
      const RunOutcome outcome = run_in_fresh_folder(c.data, options, dir);
      // Below a few MiB the system cannot even load the C library.
      if (outcome.status == 127) continue;
      expect_clean_ending(outcome, dir.path(), true);
      if (outcome.status == 101) ++stops;
      finished = outcome.status == 0;
    }
    EXPECT_GT(stops, 0) << c.name;
    EXPECT_TRUE(finished) << c.name << " never ran through";
  }
#endif
}

#if !defined(__SANITIZE_ADDRESS__)
// A file of the benchmarks' largest shape: a million nodes with ten-digit
// ids and eight connections each, 110 MB, and the cycle through them all.
std::string hundred_megabytes() {
  constexpr std::uint64_t kNodes = 1000000;
  constexpr std::uint64_t kFirstId = 1000000000;
  std::string text;
  text.reserve(std::size_t{121} << 20);
  std::uint64_t state = 12345;
  for (std::uint64_t i = 0; i < kNodes; ++i) {
    text.append(std::to_string(kFirstId + i)).append(":");
    text.append(std::to_string(kFirstId + (i + 1) % kNodes));
    for (int k = 1; k < 8; ++k) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      text.append(",").append(std::to_string(kFirstId + (state >> 33) % kNodes));
    }
    text.append("\n");
  }
  for (std::uint64_t i = 0; i < kNodes; ++i) text.append(std::to_string(kFirstId + i)).append(",");
  return text.append(std::to_string(kFirstId)).append("\n");
}
#endif

// It needs about 230 MB of address space: below that the run stops while
// reading, or while drawing, where the picture as far as it got is saved.
TEST(AddressSpaceLimit, EndsTheLargestRunWithAStopOrItsUsualEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs terabytes of address space";
#else
  const std::string data = hundred_megabytes();
  struct Case {
    std::uint64_t mib;
    int status;  // -1: either
  };
  const Case cases[] = {{60, 101}, {170, -1}, {200, -1}, {400, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "under " << c.mib << " MiB");
    TempDir dir;
    RunOptions options;
    options.address_space_limit = c.mib << 20;
    const RunOutcome outcome = run_in_fresh_folder(data, options, dir);
    expect_clean_ending(outcome, dir.path(), true);
    if (c.status != -1) {
      EXPECT_EQ(outcome.status, c.status);
    }
    if (c.status == 101) {
      EXPECT_NE(outcome.err.find("out of memory while reading ./Data.txt (" +
                                 std::to_string(data.size()) + " bytes)"),
                std::string::npos)
          << outcome.err;
    }
  }
#endif
}

#if !defined(__SANITIZE_ADDRESS__)
// A FIFO named `name` fed without end by a thread of its own, until its
// reader goes away or the object goes; it gives up when no reader comes
// within a minute, and never waits longer than a tenth of a second at a time.
class EndlessPipe {
 public:
  explicit EndlessPipe(const fs::path& name) : name_(name) {
    EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
    // A write after the reader has gone then fails with EPIPE.
    previous_handler_ = signal(SIGPIPE, SIG_IGN);
    feeder_ = std::thread([this] { feed(); });
  }
  ~EndlessPipe() {
    stop_ = true;
    feeder_.join();
    signal(SIGPIPE, previous_handler_);
  }
  EndlessPipe(const EndlessPipe&) = delete;
  EndlessPipe& operator=(const EndlessPipe&) = delete;

  /// The bytes written so far.
  std::uint64_t written() const { return written_; }

 private:
  void feed() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int fd = -1;
    // Without a reader, opening for writing fails at once with ENXIO.
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      fd = open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    std::string lines;
    while (lines.size() < 65536) lines += "1:2,3\n";
    while (!stop_) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = write(fd, lines.data(), lines.size());
      if (n > 0) written_ += std::uint64_t(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // EPIPE: the reader has gone
    }
    close(fd);
  }

  fs::path name_;
  void (*previous_handler_)(int) = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> written_{0};
  std::thread feeder_;
};
#endif

// Data.txt a pipe that never ends: the run stops while reading, and says how
// many bytes it read, which a pipe does not tell beforehand.
TEST(AddressSpaceLimit, AnEndlessPipeStopsTheRunWithTheBytesRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs terabytes of address space";
#else
  TempDir dir;
  dir.write("graph.png", kOldPicture);
  RunOutcome outcome;
  std::uint64_t written = 0;
  {
    const EndlessPipe pipe(dir.path() / "Data.txt");
    RunOptions options;
    options.address_space_limit = std::uint64_t{64} << 20;
    outcome = run_program(dir.path(), options);
    written = pipe.written();
  }
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "Starting...\n");
  const std::string before = "cyclecheck: out of memory while reading ./Data.txt (";
  const std::string after = " bytes): the system refused the program more memory\n";
  ASSERT_TRUE(outcome.err.starts_with(before) && outcome.err.ends_with(after)) << outcome.err;
  const std::string digits =
      outcome.err.substr(before.size(), outcome.err.size() - before.size() - after.size());
  ASSERT_FALSE(digits.empty()) << outcome.err;
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << outcome.err;
  const std::uint64_t read = std::stoull(digits);
  // Megabytes went in before memory ran out, and no more than were written.
  EXPECT_GE(read, std::uint64_t{1} << 20);
  EXPECT_LE(read, written);
  EXPECT_EQ(read_file(dir.path() / "graph.png"), kOldPicture);
#endif
}

TEST(OutOfMemorySentence, NamesTheStepAndFitsItsBuffer) {
  struct Case {
    RunProgress progress;
    const char* expected;
  };
  const Case cases[] = {
      {{RunStep::kChecking, {}}, "out of memory while checking the path"},
      {{RunStep::kReading, {}}, "out of memory while reading ./Data.txt"},
      {{RunStep::kReading, {true, 0}}, "out of memory while reading ./Data.txt (0 bytes)"},
      {{RunStep::kReading, {true, 110000011}},
       "out of memory while reading ./Data.txt (110000011 bytes)"},
      {{RunStep::kReading, {true, UINT64_MAX}},
       "out of memory while reading ./Data.txt (18446744073709551615 bytes)"},
      // What was read of the file counts only while it is being read.
      {{RunStep::kDrawing, {true, 12345}}, "out of memory while drawing graph.png"},
  };
  std::array<char, 256> buffer{};
  for (const Case& c : cases) {
    EXPECT_EQ(out_of_memory_sentence(c.progress, buffer),
              std::string(c.expected) + ": the system refused the program more memory");
  }
  std::array<char, 20> small{};
  EXPECT_EQ(out_of_memory_sentence({RunStep::kDrawing, {}}, small), "out of memory while ");
}

}  // namespace

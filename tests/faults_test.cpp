// The built program under faults of its surroundings: an unusable Data.txt,
// standard output that fails at each of its lines, a disk that fills while
// the picture is saved, and a graph.png that is not a plain file. Each stop
// must keep status 101, one diagnostic, nothing on standard output after the
// failing line, and an earlier graph.png as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStarting = "Starting...\n";
constexpr const char* kEarlierPicture = "an earlier graph.png, not overwritten";

std::size_t line_count(const std::string& text) {
  return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// Whether other users may pass through every folder above `path`, as the
// user nobody must to reach the program and the files beside its build.
bool others_can_reach(const fs::path& path) {
  for (fs::path folder = path.parent_path(); folder != folder.root_path();
       folder = folder.parent_path()) {
    if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none) {
      return false;
    }
  }
  return true;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An input that cannot be used stops the run after "Starting..." and leaves
// the picture of an earlier run alone.
TEST(Faults, UnusableDataFileStopsBeforeThePicture) {
  struct Case {
    const char* name;
    void (*make)(const TempDir&);
    const char* why;  // on standard error, after the empty-path diagnostic
  };
  const Case cases[] = {
      {"folder", [](const TempDir& d) { fs::create_directory(d.path() / "Data.txt"); },
       "./Data.txt could not be read: error 21 (EISDIR)"},
      {"dangling link",
       [](const TempDir& d) { fs::create_symlink(d.path() / "nowhere", d.path() / "Data.txt"); },
       "./Data.txt is missing"},
      {"not UTF-8", [](const TempDir& d) { d.write("Data.txt", "1:2\n2:1\n1,2\xC0\xAF,1\n"); },
       "./Data.txt is not UTF-8 text (the first invalid byte is at offset 11)"},
      {"empty", [](const TempDir& d) { d.write("Data.txt", ""); },
       "the path holds no id (the file has no path line such as 1,2,3,1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    dir.write("graph.png", kEarlierPicture);
    const RunOutcome outcome = run_program(dir.path());
    EXPECT_EQ(outcome.status, 101);
    EXPECT_EQ(outcome.out, kStarting);
    EXPECT_TRUE(outcome.err.starts_with("cyclecheck: ./Data.txt: the first id of the path"))
        << outcome.err;
    EXPECT_TRUE(contains(outcome.err, c.why)) << outcome.err;
    EXPECT_EQ(line_count(outcome.err), 1u) << outcome.err;
    EXPECT_EQ(read_file(dir.path() / "graph.png"), kEarlierPicture);
  }
}

// Standard output that fails at any one line, by a file-size limit (EFBIG) or
// by a pipe whose reader leaves (EPIPE): the lines before it are out whole,
// nothing follows, and the picture exists only when its step was reached.
TEST(Faults, FailedWriteAtEachLineEndsTheRunThere) {
  struct Input {
    const char* data;
    std::vector<std::string> lines;
    std::size_t saved_after;  // the lines printed once graph.png is written
  };
  const Input inputs[] = {
      {"1:2,3\n2:3\n3:1\n1,2,3,1\n",
       {"Starting...", "Loop (1, 2, 3, 1) is a cycle", "Graph saved to graph.png", "Job done..."},
       2},
      {"1:2,3\n2:3\n3:1\n2,3,2\n",
       {"Starting...", "path list is not a complete / viable line to make a cicle",
        "Loop (2, 3, 2) is not a cycle", "Graph saved to graph.png", "Job done..."},
       3},
  };
  struct Mode {
    StdoutMode mode;
    const char* system_error;
  };
  const Mode modes[] = {{StdoutMode::kSizeLimitedFile, "EFBIG"},
                        {StdoutMode::kPipeBreakingAfter, "EPIPE"}};
  for (const Input& input : inputs) {
    for (const Mode& mode : modes) {
      // Runs the input in a fresh folder with room for `bytes` of output.
      const auto run_with_room = [&](const TempDir& dir, std::size_t bytes) {
        dir.write("Data.txt", input.data);
        RunOptions options;
        options.stdout_mode = mode.mode;
        options.stdout_bytes = bytes;
        return run_program(dir.path(), options);
      };
      std::string before;  // the lines that get through
      for (std::size_t failing = 0; failing < input.lines.size(); ++failing) {
        SCOPED_TRACE(std::string(mode.system_error) + " at \"" + input.lines[failing] + "\"");
        TempDir dir;
        const RunOutcome outcome = run_with_room(dir, before.size());
        EXPECT_EQ(outcome.status, 101);
        EXPECT_EQ(outcome.out, before);
        EXPECT_TRUE(contains(outcome.err, "cannot print to standard output")) << outcome.err;
        EXPECT_TRUE(contains(outcome.err, mode.system_error)) << outcome.err;
        EXPECT_EQ(line_count(outcome.err), 1u) << outcome.err;
        EXPECT_EQ(fs::exists(dir.path() / "graph.png"), failing >= input.saved_after);
        // One wrong line is enough: the later runs would only wait out
        // their time limits.
        if (testing::Test::HasFailure()) return;
        before += input.lines[failing] + "\n";
      }
      // With room for every line the run completes: the limits themselves
      // take nothing away.
      TempDir dir;
      const RunOutcome outcome = run_with_room(dir, before.size());
      EXPECT_EQ(outcome.status, 0) << mode.system_error << ": " << outcome.err;
      EXPECT_EQ(outcome.out, before) << mode.system_error;
    }
  }
}

// A small tmpfs mounted on a throwaway folder, unmounted when it goes.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, std::size_t bytes) : dir_(dir) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

// The disk fills while the new picture is written: the run stops with the
// file failure, and the earlier picture stays whole, with no temporary file
// beside it.
TEST(Faults, DiskFullWhileSavingKeepsTheEarlierPicture) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string data = "1:2,3\n2:3\n3:1\n1,2,3,1\n";
  // The earlier picture: one of the same graph, so that exactly as much room
  // again would be needed.
  TempDir first;
  first.write("Data.txt", data);
  ASSERT_EQ(run_program(first.path()).status, 0);
  const std::string earlier = read_file(first.path() / "graph.png");
  ASSERT_GT(earlier.size(), 8192u);

  // Room for Data.txt and the earlier picture, and for half of another.
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const auto pages = [page](std::size_t bytes) { return (bytes + page - 1) / page * page; };
  TempDir dir;
  SmallDisk disk(dir.path(),
                 pages(data.size()) + pages(earlier.size()) + pages(earlier.size() / 2));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  dir.write("Data.txt", data);
  dir.write("graph.png", earlier);
  ASSERT_EQ(read_file(dir.path() / "graph.png"), earlier) << "the small disk took no picture";

  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "Starting...\nLoop (1, 2, 3, 1) is a cycle\n");
  EXPECT_TRUE(outcome.err.starts_with("cyclecheck: Failed to draw graph: ")) << outcome.err;
  EXPECT_TRUE(contains(outcome.err, "graph.png")) << outcome.err;
  EXPECT_TRUE(contains(outcome.err, "ENOSPC")) << outcome.err;
  EXPECT_EQ(line_count(outcome.err), 1u) << outcome.err;
  EXPECT_EQ(read_file(dir.path() / "graph.png"), earlier);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Data.txt", "graph.png"}));
}

// A graph.png that is a symbolic link is replaced by the picture itself; the
// file it pointed to is not written through it.
TEST(Faults, PictureNameThatIsALinkIsReplacedNotFollowed) {
  TempDir dir;
  TempDir elsewhere;
  const fs::path target = elsewhere.write("precious.txt", "not to be overwritten");
  dir.write("Data.txt", "1:2,3\n2:3\n3:1\n1,2,3,1\n");
  fs::create_symlink(target, dir.path() / "graph.png");

  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(target), "not to be overwritten");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "graph.png")));
  const DecodedPng png = decode_png(dir.path() / "graph.png");
  EXPECT_EQ(png.width, 800u);
  EXPECT_EQ(png.height, 900u);
}

// A graph.png that is a folder cannot be replaced: the run stops with the
// file failure and leaves the folder and no temporary file.
TEST(Faults, PictureNameThatIsAFolderStopsTheRun) {
  TempDir dir;
  dir.write("Data.txt", "1:2\n2:1\n1,2\n");
  fs::create_directory(dir.path() / "graph.png");

  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "Starting...\nLoop (1, 2) is not a cycle\n");
  EXPECT_TRUE(outcome.err.starts_with("cyclecheck: Failed to draw graph: ")) << outcome.err;
  EXPECT_TRUE(contains(outcome.err, "EISDIR")) << outcome.err;
  EXPECT_EQ(line_count(outcome.err), 1u) << outcome.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "graph.png"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Data.txt", "graph.png"}));
}

// A graph.png that the user may not write is left as it was: the run stops
// with the file failure, as opening it for writing would. Root may write any
// file, so as root the program runs as the user "nobody".
TEST(Faults, PictureTheUserMayNotWriteIsLeftAlone) {
  TempDir dir;
  dir.write("Data.txt", "1:2\n2:1\n1,2,1\n");
  dir.write("graph.png", kEarlierPicture);
  fs::permissions(dir.path() / "graph.png",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RunOutcome outcome;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as another user";
    if (!others_can_reach(fs::absolute(CYCLECHECK_BINARY))) {
      GTEST_SKIP() << "the user nobody cannot reach the build here";
    }
    fs::permissions(dir.path(), fs::perms::all);
    outcome = run_command({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           "--", CYCLECHECK_BINARY},
                          dir.path());
    if (outcome.status == 127) GTEST_SKIP() << "the user nobody cannot start the program here";
  } else {
    outcome = run_program(dir.path());
  }
  EXPECT_EQ(outcome.status, 101) << outcome.err;
  EXPECT_EQ(outcome.out, "Starting...\nLoop (1, 2, 1) is a cycle\n");
  EXPECT_TRUE(outcome.err.starts_with("cyclecheck: Failed to draw graph: ")) << outcome.err;
  EXPECT_TRUE(contains(outcome.err, "EACCES")) << outcome.err;
  EXPECT_EQ(read_file(dir.path() / "graph.png"), kEarlierPicture);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Data.txt", "graph.png"}));
}

}  // namespace

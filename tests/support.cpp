#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef CYCLECHECK_BINARY
#error "CYCLECHECK_BINARY must name the built program"
#endif

extern char** environ;

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "cyclecheck-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so that removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  const auto file = path_ / name;
  std::ofstream stream(file, std::ios::binary);
  stream << content;
  return file;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() { std::filesystem::current_path(previous_); }

std::vector<std::string> InFreshFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  previous_limit_ = limit.rlim_cur;
  previous_handler_ = signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_limit_;
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previous_handler_);
}

namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, for poll: 0 once it has passed.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return int(std::clamp<std::int64_t>(left.count(), 0, 1000000));
}

// Reads both pipes until both close, so that neither writer blocks, or
// until `deadline`; false when the deadline came first. Either way both are
// closed.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           Clock::time_point deadline = Clock::time_point::max()) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 0;
  for (auto& fd : fds) open_count += fd.fd >= 0;
  char buffer[65536];
  while (open_count > 0) {
    if (Clock::now() >= deadline) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
      }
      return false;
    }
    if (poll(fds, 2, deadline == Clock::time_point::max() ? -1 : milliseconds_until(deadline)) <
        0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

// Where the output of kSizeLimitedFile starts in its file. The size limit
// counts from the start of every file, so a start this far in (a hole, which
// costs nothing) keeps graph.png and the like far below it.
constexpr off_t kLimitedOutputStart = off_t{1} << 30;

// An unnamed temporary file, positioned at kLimitedOutputStart.
int open_limited_output() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "cyclecheck-stdout-XXXXXX").string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkostemp failed");
  unlink(pattern.c_str());
  if (lseek(fd, kLimitedOutputStart, SEEK_SET) != kLimitedOutputStart) {
    throw std::runtime_error("lseek failed");
  }
  return fd;
}

std::string read_limited_output(int fd) {
  std::string out;
  char buffer[4096];
  for (off_t at = kLimitedOutputStart;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
    at += n;
  }
  return out;
}

// A pipe of one page whose first `capacity - passing` bytes are already
// taken by padding, so that the writer can put exactly `passing` more bytes
// in before a write blocks. Returns the capacity.
std::size_t make_nearly_full_pipe(int fds[2], std::size_t passing) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, int(sysconf(_SC_PAGESIZE)));
  if (capacity < 0 || passing > std::size_t(capacity)) {
    throw std::runtime_error("stdout_bytes exceeds the pipe's capacity");
  }
  // A write of a page or less is atomic: it either fits whole into the
  // space left or waits, so the program's lines are never split here.
  const std::string padding(std::size_t(capacity) - passing, '#');
  if (write(fds[1], padding.data(), padding.size()) != ssize_t(padding.size())) {
    throw std::runtime_error("cannot pad the pipe");
  }
  return std::size_t(capacity);
}

// Waits until the pipe is full (the program has written its allowance and
// the next write waits) or the program has closed standard error (it has
// ended), collecting standard error meanwhile; false when `deadline` comes
// first. Then takes a copy of the pipe's contents without consuming them
// (tee) and closes the only reading end, which fails the waiting write with
// EPIPE. `out` is what the program wrote, padding removed.
bool break_pipe_when_full(int out_fd, std::size_t capacity, std::size_t passing,
                          Clock::time_point deadline, int& err_fd, std::string& err,
                          std::string& out) {
  bool in_time = true;
  while (err_fd >= 0) {
    if (Clock::now() >= deadline) {
      in_time = false;
      break;
    }
    int queued = 0;
    if (ioctl(out_fd, FIONREAD, &queued) == 0 && std::size_t(queued) >= capacity) break;
    pollfd fd = {err_fd, POLLIN, 0};
    if (poll(&fd, 1, 1) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(err_fd, buffer, sizeof buffer);
    if (n > 0) {
      err.append(buffer, std::size_t(n));
    } else if (n == 0 || errno != EINTR) {
      close(err_fd);
      err_fd = -1;
    }
  }
  int copy[2];
  if (pipe2(copy, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const ssize_t copied = tee(out_fd, copy[1], capacity, SPLICE_F_NONBLOCK);
  close(out_fd);
  close(copy[1]);
  std::string contents;
  std::string ignored;
  drain(copied > 0 ? copy[0] : -1, -1, contents, ignored);
  if (copied <= 0) close(copy[0]);
  const std::size_t padding = capacity - passing;
  out = contents.size() > padding ? contents.substr(padding) : std::string();
  return in_time;
}

// Waits for the child until `deadline`, and kills it then; gives its exit
// status, or 128 + the signal that killed it, and whether it ended in time.
int wait_for(pid_t pid, Clock::time_point deadline, bool& in_time) {
  int status = 0;
  in_time = true;
  for (;;) {
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) break;
    if (waited < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      in_time = false;
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads the child's two pipes and waits for it, all by `deadline` (and the
// pipes not at all when `in_time` is already false); a child still running
// then is killed, and the test fails.
void finish(pid_t pid, int out_fd, int err_fd, Clock::time_point deadline, bool in_time,
            const std::string& what, std::chrono::seconds time_limit, RunOutcome& outcome) {
  if (in_time) {
    in_time = drain(out_fd, err_fd, outcome.out, outcome.err, deadline);
  } else {
    kill(pid, SIGKILL);
    // What is left in the pipes, for the message; a process the child
    // started may still hold them open.
    drain(out_fd, err_fd, outcome.out, outcome.err, Clock::now() + std::chrono::seconds(1));
  }
  bool ended_in_time = false;
  outcome.status = wait_for(pid, in_time ? deadline : Clock::now(), ended_in_time);
  if (!in_time || !ended_in_time) {
    ADD_FAILURE() << what << " did not end within " << time_limit.count()
                  << " s and was killed; standard output so far:\n"
                  << outcome.out << "\nstandard error so far:\n"
                  << outcome.err;
  }
}

// Pointers to the strings, ended by a null pointer, as exec wants them.
std::vector<char*> null_terminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Forks; the child starts in `dir` with SIGPIPE at its default, as from a
// shell (it exits with 127 when it cannot enter the folder). Returns fork's
// result.
pid_t fork_in(const std::filesystem::path& dir) {
  const std::string dir_string = dir.string();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (chdir(dir_string.c_str()) != 0) _exit(127);
  }
  return pid;
}

}  // namespace

RunOutcome run_program(const std::filesystem::path& dir, const RunOptions& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.stdout_mode == StdoutMode::kPipe || options.stdout_mode == StdoutMode::kBrokenPipe) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  if (options.stdout_mode == StdoutMode::kBrokenPipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  std::size_t pipe_capacity = 0;
  if (options.stdout_mode == StdoutMode::kPipeBreakingAfter) {
    pipe_capacity = make_nearly_full_pipe(out_pipe, options.stdout_bytes);
  }
  const int limited_output =
      options.stdout_mode == StdoutMode::kSizeLimitedFile ? open_limited_output() : -1;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const auto& extra : options.environment) env_strings.push_back(extra);
  std::vector<char*> env = null_terminated(env_strings);

  const pid_t pid = fork_in(dir);
  if (pid == 0) {
    switch (options.stdout_mode) {
      case StdoutMode::kPipe:
      case StdoutMode::kBrokenPipe:
        dup2(out_pipe[1], 1);
        break;
      case StdoutMode::kFullDevice: {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0) _exit(127);
        dup2(full, 1);
        break;
      }
      case StdoutMode::kClosed:
        close(1);
        break;
      case StdoutMode::kSizeLimitedFile: {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(kLimitedOutputStart) + options.stdout_bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        // Ignored signals stay ignored across execve: a write past the limit
        // then fails with EFBIG instead of killing the program.
        signal(SIGXFSZ, SIG_IGN);
        dup2(limited_output, 1);
        break;
      }
      case StdoutMode::kPipeBreakingAfter:
        dup2(out_pipe[1], 1);
        break;
    }
    dup2(err_pipe[1], 2);
    if (options.address_space_limit != 0) {
      const rlimit limit{rlim_t(options.address_space_limit), rlim_t(options.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    const char* program = options.program.empty() ? CYCLECHECK_BINARY : options.program.c_str();
    char* argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, env.data());
    _exit(127);
  }
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);
  const Clock::time_point deadline = Clock::now() + options.time_limit;
  RunOutcome outcome;
  int err_fd = err_pipe[0];
  bool in_time = true;
  if (options.stdout_mode == StdoutMode::kPipeBreakingAfter) {
    in_time = break_pipe_when_full(out_pipe[0], pipe_capacity, options.stdout_bytes, deadline,
                                   err_fd, outcome.err, outcome.out);
  }
  finish(pid, options.stdout_mode == StdoutMode::kPipe ? out_pipe[0] : -1, err_fd, deadline,
         in_time, "the program", options.time_limit, outcome);
  if (limited_output >= 0) {
    outcome.out = read_limited_output(limited_output);
    close(limited_output);
  }
  return outcome;
}

RunOutcome run_command(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                       std::chrono::seconds time_limit) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (argv.empty() || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("run_command: no command, or pipe failed");
  }
  std::vector<std::string> strings = argv;
  std::vector<char*> args = null_terminated(strings);

  const pid_t pid = fork_in(dir);
  if (pid == 0) {
    close(0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunOutcome outcome;
  finish(pid, out_pipe[0], err_pipe[0], Clock::now() + time_limit, true, argv[0], time_limit,
         outcome);
  return outcome;
}

DecodedPng::Rgb DecodedPng::at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height || rgb.size() < std::size_t(width) * height * 3) {
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") read outside the decoded picture of "
                  << width << " by " << height;
    return Rgb{0, 0, 0};
  }
  const std::uint8_t* p = rgb.data() + (std::size_t(y) * width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

DecodedPng decode_png(const std::filesystem::path& file, std::string* error) {
  DecodedPng result;
  const std::string bytes = read_file(file);
  result.chunk_types = png_chunk_types(bytes);
  // The simplified API does not report the header fields; read them first.
  FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) {
    if (error) *error = "cannot open " + file.string();
    return result;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(stream);
    if (error) *error = "libpng rejected " + file.string();
    return DecodedPng{};
  }
  png_init_io(png, stream);
  png_read_info(png, info);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.bit_depth = png_get_bit_depth(png, info);
  result.colour_type = png_get_color_type(png, info);
  result.interlace = png_get_interlace_type(png, info);
  if (result.bit_depth != 8 || result.colour_type != PNG_COLOR_TYPE_RGB ||
      result.interlace != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(stream);
    if (error) *error = "not an 8-bit RGB non-interlaced picture";
    return result;
  }
  result.rgb.resize(std::size_t(result.width) * result.height * 3);
  std::vector<png_bytep> rows(result.height);
  for (std::uint32_t y = 0; y < result.height; ++y) {
    rows[y] = result.rgb.data() + std::size_t(y) * result.width * 3;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(stream);
  return result;
}

std::vector<std::string> png_chunk_types(const std::string& bytes) {
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                 (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
    types.emplace_back(bytes.data() + at + 4, 4);
    at += 12 + std::size_t(length);
  }
  return types;
}

void expect_picture_layout(const DecodedPng& png) {
  EXPECT_EQ(png.width, 800u);
  EXPECT_EQ(png.height, 900u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, 2);
  EXPECT_EQ(png.interlace, 0);
  EXPECT_EQ(png.chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

namespace {

// x ^= x >> shift, undone: x is y ^ (y >> shift) ^ (y >> 2 shift) ^ ...
std::uint64_t undo_xor_shift(std::uint64_t y, unsigned shift) {
  std::uint64_t x = y;
  for (unsigned k = shift; k < 64; k += shift) x ^= y >> k;
  return x;
}

// The inverse of an odd number modulo 2^64, by Newton's iteration.
std::uint64_t inverse_of(std::uint64_t odd) {
  std::uint64_t inverse = odd;
  for (int i = 0; i < 6; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

std::uint64_t id_of_hash(std::uint64_t h) {
  std::uint64_t x = undo_xor_shift(h, 31);
  x *= inverse_of(0x94d049bb133111ebULL);
  x = undo_xor_shift(x, 27);
  x *= inverse_of(0xbf58476d1ce4e5b9ULL);
  return undo_xor_shift(x, 30);
}

}  // namespace

std::vector<std::uint64_t> ids_with_one_tag(std::size_t count) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t k = 0; k < count; ++k) {
    ids.push_back(id_of_hash(0x9e3779b900000000ULL | (k + 1) << 20 | 0x5a5a5ULL));
  }
  return ids;
}

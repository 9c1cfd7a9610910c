// Helpers shared by the tests: throwaway folders, running the built program,
// and decoding PNG files with libpng, independently of our own writer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Writes `content` to the file `name` inside the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);

/// Makes `folder` the current folder for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

/// Runs each test in a fresh empty folder as its current folder.
class InFreshFolder : public ::testing::Test {
 protected:
  /// The names of the folder's entries, sorted.
  std::vector<std::string> entries() const;

  TempDir folder_;
  CurrentFolder in_folder_{folder_.path()};
};

/// Limits the size of the files the process writes to `bytes` for the life
/// of the object, with SIGXFSZ ignored, so that a write past the limit stops
/// short and the next one fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t previous_limit_ = 0;
  void (*previous_handler_)(int) = nullptr;
};

/// Where the program's standard output goes.
enum class StdoutMode {
  kPipe,        // captured
  kFullDevice,  // /dev/full: every write fails with ENOSPC
  kClosed,      // descriptor 1 closed
  kBrokenPipe,  // a pipe whose reader has gone before the program starts
  /// A regular file in which a write past `stdout_bytes` bytes fails with
  /// EFBIG (a file-size limit, with SIGXFSZ ignored); captured. Other files
  /// the program writes stay far below the limit.
  kSizeLimitedFile,
  /// A pipe whose reader goes away once `stdout_bytes` bytes have arrived
  /// (at most a page): the next write fails with EPIPE. Captured up to there.
  kPipeBreakingAfter,
};

struct RunOptions {
  StdoutMode stdout_mode = StdoutMode::kPipe;
  /// For kSizeLimitedFile and kPipeBreakingAfter: the bytes that get through.
  std::size_t stdout_bytes = 0;
  /// Extra environment entries "NAME=value", added to the test's own.
  std::vector<std::string> environment;
  /// The program to run instead of the built program (another build of it).
  std::string program;
  /// A limit on the program's address space (ulimit -v), in bytes; 0 for
  /// none.
  std::uint64_t address_space_limit = 0;
  /// How long the program may take. One that has not ended by then, or that
  /// neither fills nor leaves a kPipeBreakingAfter pipe, is killed, and the
  /// test fails; a whole run takes a few seconds at most, sanitizers
  /// included.
  std::chrono::seconds time_limit{60};
};

struct RunOutcome {
  int status = -1;  // exit status, or 128 + signal number when killed
  std::string out;
  std::string err;
};

/// Runs the built program in `dir` and waits for it, within
/// options.time_limit.
RunOutcome run_program(const std::filesystem::path& dir, const RunOptions& options = {});

/// Runs `argv[0]` (looked up in PATH when it has no slash) with the rest as
/// its arguments in `dir`, standard input closed, and waits for it; one that
/// has not ended within `time_limit` is killed, and the test fails.
RunOutcome run_command(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                       std::chrono::seconds time_limit = std::chrono::minutes(5));

/// A decoded 8-bit RGB picture.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = -1;
  int interlace = -1;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
  std::vector<std::string> chunk_types;

  struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(Rgb, Rgb) = default;
  };
  /// The pixel at column x, row y. A pixel outside the picture (or any
  /// pixel of a picture that did not decode) fails the test and reads as
  /// black, so that a broken file gives failures rather than a crash.
  Rgb at(std::uint32_t x, std::uint32_t y) const;
};

/// Checks that `png` is laid out as the program writes its pictures: 800 by
/// 900 pixels, 8-bit RGB, not interlaced, with IHDR, IDAT and IEND only.
void expect_picture_layout(const DecodedPng& png);

/// Decodes a PNG file with libpng; an empty optional-like result (width 0)
/// with `error` set when libpng rejects it.
DecodedPng decode_png(const std::filesystem::path& file, std::string* error = nullptr);

/// The chunk types of a PNG file in order, read from its bytes directly.
std::vector<std::string> png_chunk_types(const std::string& bytes);

/// `count` distinct ids whose hashes in the id index share their high 32
/// bits and their low 20: they share one tag and, in a table of up to 2^20
/// slots, one probe sequence, so only a comparison of the ids tells them
/// apart. Made by inverting the index's hash (splitmix64's finaliser).
std::vector<std::uint64_t> ids_with_one_tag(std::size_t count);

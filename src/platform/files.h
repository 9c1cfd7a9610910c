// What the program needs of the system's files: reading a file whole,
// writing to the standard streams, and replacing a file whole. Failures
// carry the system's error number; src/system_error.h puts it into words.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

/// Makes the elements of a vector without setting them, where a vector would
/// set them to zero: for buffers that are written before they are read.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

/// The bytes of a file read whole. A file's buffer is not cleared before it
/// is read into: for a font file, that is as many stores as the file has
/// bytes.
using FileBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

/// Why a file could not be read.
struct FileReadFailure {
  int error_number = 0;  // the system's error number
  bool missing = false;  // no file has that name (a dangling link included)
  bool device = false;   // a character or block device, which is not read
};

/// How much of a file read_whole_file has taken in. It is kept up to date
/// while the file is read, so that it still tells when reading ends in an
/// exception, as when memory runs out.
struct ReadProgress {
  bool opened = false;      // the file is open
  std::uint64_t bytes = 0;  // its size as the system tells it, or the bytes read where more
};

/// The whole content of the file `name`, read to its end even when it grows
/// while being read. A device is not read at all: one such as /dev/zero
/// never ends, and opening some has effects of its own. A pipe, which has no
/// size, is read until its writer closes it. `progress`, when given, follows
/// the reading.
Result<FileBytes, FileReadFailure> read_whole_file(const char* name,
                                                   ReadProgress* progress = nullptr);

enum class StandardStream { kOutput, kError };

/// Writes all of `pieces` (at most four), in order and in one call to the
/// system where it takes them all, resuming after short writes and
/// interruptions. A reader that has gone away is a failure (the system's
/// error number), never a signal that ends the process.
Result<void, int> write_standard_stream(StandardStream stream,
                                        std::initializer_list<std::string_view> pieces);

/// Where the names of temporary files come from: each call gives a fresh
/// number.
using TokenSource = std::function<std::uint64_t()>;

/// A number from the system's random source, for the names of temporary
/// files; should that source be unavailable, one no other writer is using.
std::uint64_t random_token();

/// The temporary file that stands in for `file_name` while it is written: in
/// the same folder, hidden, and told apart by `token`.
std::string temporary_name(const std::string& file_name, std::uint64_t token);

/// The step of replace_file that failed.
enum class ReplaceStep {
  kCheckingWriteAccess,  // the existing file may not be written
  kCreatingTemporary,
  kKeepingPermissions,  // giving the temporary file the existing file's permissions
  kWriting,
  kClosing,
  kRenaming,
};

struct ReplaceFailure {
  ReplaceStep step = ReplaceStep::kCreatingTemporary;
  int error_number = 0;  // the system's error number
};

/// Replaces `file_name` with a file holding `bytes`, or leaves it as it was:
/// writes a new temporary file beside it (named by temporary_name with a token
/// from `tokens`, created afresh, never through an existing name or link, a
/// taken name retried under a fresh token) and renames that over
/// `file_name`. An existing regular file is replaced only where it could be
/// written, and the new one keeps its permissions; a new file has those any
/// program's new file has. A link named `file_name` is replaced, never
/// followed. On failure the temporary file is removed, and so it is when the
/// user interrupts the program while it exists (SIGINT, SIGTERM or SIGHUP;
/// Ctrl+C, Ctrl+Break or closing the console on Windows): it is removed, and
/// the program then ends as that signal ends it anyway. A signal the program
/// ignores stays ignored. `before_rename`, when given, runs between the
/// write and the rename (for tests).
Result<void, ReplaceFailure> replace_file(const std::string& file_name,
                                          std::span<const std::uint8_t> bytes,
                                          const TokenSource& tokens = random_token,
                                          const std::function<void()>& before_rename = {});

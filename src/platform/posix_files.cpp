// Files on POSIX systems: one reader of whole files and one write-all loop,
// serving Data.txt, the font files, the standard streams and the replaced
// picture alike.
//
// Replacing a file. The file is first written in full to a temporary file in
// the same folder, then renamed over the file it replaces. A rename within
// one file system is atomic: readers see the old file or the new one, never a
// part, and a failure at any step leaves the old file in place. The temporary
// file is made with O_EXCL, which refuses any existing name, symbolic links
// included, so a link planted under the temporary name cannot redirect the
// write; a taken name is retried under a fresh token. rename() replaces a
// link named like the file itself rather than writing through it.
//
// Interruptions. While the temporary file exists, SIGINT, SIGTERM and SIGHUP
// (where the program does not ignore them) are caught: the handler removes
// the file, puts the signal's default action back and raises it again, so
// that the program ends with the status it would have had, less the stray
// file. A handler reaches only what is global, so the name waits in a static
// buffer, set with the signals blocked once the file is made.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <utility>

#include "platform/files.h"

namespace {

// Names tried before giving up when each one is taken; with random names a
// second try is already rare.
constexpr int kNameAttempts = 100;

// Pieces at most in one write to a standard stream.
constexpr std::size_t kMaxPieces = 4;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Closes the file now; false, with errno set, when closing failed. It is
  /// not retried: on Linux the descriptor is gone whatever close returns.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

constexpr std::array kInterruptions{SIGINT, SIGTERM, SIGHUP};

// The temporary file that an interruption removes: a name, and whether it
// is set. Written only with the interruptions blocked.
std::array<char, 4096> g_temporary_name{};
volatile sig_atomic_t g_temporary_set = 0;

extern "C" void remove_temporary_and_end(int signal) {
  if (g_temporary_set != 0) ::unlink(g_temporary_name.data());
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  // Blocked while this handler runs, the signal ends the program as it
  // returns.
  ::raise(signal);
}

// The interruptions blocked for as long as it lives.
class InterruptionsBlocked {
 public:
  InterruptionsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kInterruptions) sigaddset(&blocked, signal);
    ::sigprocmask(SIG_BLOCK, &blocked, &before_);
  }
  ~InterruptionsBlocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  InterruptionsBlocked(const InterruptionsBlocked&) = delete;
  InterruptionsBlocked& operator=(const InterruptionsBlocked&) = delete;

 private:
  sigset_t before_;
};

// While it lives, an interruption removes the temporary file named to it
// before ending the program; the program's own actions for the signals
// come back with its end, and with them whatever it ignored.
class RemovedOnInterruption {
 public:
  RemovedOnInterruption() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterruptions) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
      struct sigaction current {};
      ::sigaction(kInterruptions[i], nullptr, &current);
      caught_[i] = current.sa_handler == SIG_DFL &&
                   ::sigaction(kInterruptions[i], &action, &before_[i]) == 0;
    }
  }
  ~RemovedOnInterruption() {
    forget();
    for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
      if (caught_[i]) ::sigaction(kInterruptions[i], &before_[i], nullptr);
    }
  }
  RemovedOnInterruption(const RemovedOnInterruption&) = delete;
  RemovedOnInterruption& operator=(const RemovedOnInterruption&) = delete;

  /// From now on an interruption removes `name`; call with the
  /// interruptions blocked, right after making the file. A name too long
  /// to keep is not removed.
  void remove(const std::string& name) {
    if (name.size() >= g_temporary_name.size()) return;
    name.copy(g_temporary_name.data(), name.size());
    g_temporary_name[name.size()] = '\0';
    g_temporary_set = 1;
  }
  /// The file is gone or renamed: nothing to remove any more.
  void forget() {
    const InterruptionsBlocked blocked;
    g_temporary_set = 0;
  }

 private:
  std::array<bool, kInterruptions.size()> caught_{};
  std::array<struct sigaction, kInterruptions.size()> before_{};
};

// Writes all of `pieces` in order, resuming after short writes and
// interruptions; false, with errno set, on failure. `pieces` is used up on
// the way.
bool write_all(int fd, std::span<iovec> pieces) {
  // Linux moves at most about 2 GiB in one call: at most 1 GiB is asked for
  // at once.
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  for (;;) {
    while (!pieces.empty() && pieces[0].iov_len == 0) pieces = pieces.subspan(1);
    if (pieces.empty()) return true;
    std::size_t count = 0;
    std::size_t asked = 0;
    while (count < pieces.size() && pieces[count].iov_len <= kMaxWrite - asked) {
      asked += pieces[count++].iov_len;
    }
    const ssize_t n = count > 0 ? ::writev(fd, pieces.data(), int(count))
                                : ::write(fd, pieces[0].iov_base, kMaxWrite);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no reason given: do not spin
      errno = EIO;
      return false;
    }
    auto left = std::size_t(n);
    while (!pieces.empty() && left >= pieces[0].iov_len) {
      left -= pieces[0].iov_len;
      pieces = pieces.subspan(1);
    }
    if (left > 0) {
      pieces[0].iov_base = static_cast<char*>(pieces[0].iov_base) + left;
      pieces[0].iov_len -= left;
    }
  }
}

}  // namespace

Result<FileBytes, FileReadFailure> read_whole_file(const char* name, ReadProgress* progress) {
  const auto is_device = [](const struct stat& info) {
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
  };
  const FileReadFailure device{0, false, true};
  // Looked at before opening, and again once open, in case the name was
  // changed in between.
  struct stat info {};
  if (::stat(name, &info) == 0 && is_device(info)) return Unexpected(device);
  const FileDescriptor fd(::open(name, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error_number = errno;
    return Unexpected(FileReadFailure{error_number, error_number == ENOENT});
  }
  if (::fstat(fd.get(), &info) != 0) return Unexpected(FileReadFailure{errno, false});
  if (is_device(info)) return Unexpected(device);
  // The size is a hint: the file may grow or shrink while it is read, and a
  // pipe has none. One byte more than the size, so that the end shows
  // without regrowing.
  const std::size_t size_hint = info.st_size > 0 ? std::size_t(info.st_size) : 0;
  ReadProgress unwatched;
  ReadProgress& taken = progress != nullptr ? *progress : unwatched;
  taken = ReadProgress{true, size_hint};
  FileBytes data(size_hint > 0 ? size_hint + 1 : 4096);
  std::size_t size = 0;
  for (;;) {
    if (size == data.size()) data.resize(data.size() * 2);
    const ssize_t got = ::read(fd.get(), data.data() + size, data.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected(FileReadFailure{errno, false});
    }
    if (got == 0) break;
    size += std::size_t(got);
    taken.bytes = std::max<std::uint64_t>(taken.bytes, size);
  }
  data.resize(size);
  return data;
}

Result<void, int> write_standard_stream(StandardStream stream,
                                        std::initializer_list<std::string_view> pieces) {
  // A write to a pipe whose reader has gone then fails with EPIPE instead of
  // killing the process.
  static const bool kBrokenPipesIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)kBrokenPipesIgnored;
  std::array<iovec, kMaxPieces> vectors{};
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (count == vectors.size()) return Unexpected(EINVAL);
    vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  const int fd = stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  if (!write_all(fd, std::span(vectors.data(), count))) return Unexpected(errno);
  return {};
}

std::uint64_t random_token() {
  std::uint64_t token = 0;
  if (getrandom(&token, sizeof token, GRND_NONBLOCK) == ssize_t{sizeof token}) return token;
  // Without the random source (too early in boot): the clock, the process and
  // a count still make a name no other writer is using.
  static std::uint64_t count = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::uint64_t(now) * 0x9e3779b97f4a7c15u ^ (std::uint64_t(getpid()) << 32) ^ ++count;
}

Result<void, ReplaceFailure> replace_file(const std::string& file_name,
                                          std::span<const std::uint8_t> bytes,
                                          const TokenSource& tokens,
                                          const std::function<void()>& before_rename) {
  const auto failure = [](ReplaceStep step, int error_number) {
    return Unexpected(ReplaceFailure{step, error_number});
  };
  // An existing file is replaced only where writing into it would be
  // allowed, and the new one keeps its permissions. A symbolic link is
  // replaced itself, never followed.
  struct stat existing {};
  mode_t keep_mode = 0;  // 0: the mode of any new file
  if (::lstat(file_name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::faccessat(AT_FDCWD, file_name.c_str(), W_OK, AT_EACCESS) != 0) {
      return failure(ReplaceStep::kCheckingWriteAccess, errno);
    }
    keep_mode = existing.st_mode & 0777;
  }

  RemovedOnInterruption removed_on_interruption;
  std::string temporary;
  int made = -1;
  for (int attempt = 0; made < 0; ++attempt) {
    if (attempt == kNameAttempts) return failure(ReplaceStep::kCreatingTemporary, EEXIST);
    temporary = temporary_name(file_name, tokens());
    // An interruption waits until the file is made and its name kept.
    const InterruptionsBlocked blocked;
    // Mode 0666 less the umask, as for any file a program creates.
    made = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made >= 0) {
      removed_on_interruption.remove(temporary);
    } else if (errno != EEXIST && errno != EINTR) {
      return failure(ReplaceStep::kCreatingTemporary, errno);
    }
  }
  FileDescriptor fd(made);

  // Removes the temporary file after a failure; keeps the failure's own errno.
  const auto abandon = [&](ReplaceStep step) {
    const int error_number = errno;
    fd.close();
    ::unlink(temporary.c_str());
    removed_on_interruption.forget();
    return failure(step, error_number);
  };

  if (keep_mode != 0 && ::fchmod(fd.get(), keep_mode) != 0) {
    return abandon(ReplaceStep::kKeepingPermissions);
  }
  iovec all{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  if (!write_all(fd.get(), std::span(&all, 1))) return abandon(ReplaceStep::kWriting);
  // No fsync. On ext4 (with its default auto_da_alloc), XFS and btrfs, a
  // rename that replaces a file already makes the new file's data reach the
  // disk before the rename does, so a crash leaves the old picture or the new
  // one. fsync would add a flush of the disk's cache to every run (fractions
  // of a millisecond on a virtual disk, several on a spinning one), for a file
  // that the next run writes again anyway.
  //
  // A failed close is a failed write (delayed allocation, network files).
  if (!fd.close()) return abandon(ReplaceStep::kClosing);
  if (before_rename) before_rename();
  if (::rename(temporary.c_str(), file_name.c_str()) != 0) return abandon(ReplaceStep::kRenaming);
  removed_on_interruption.forget();
  return {};
}

// The file is first written in full to a temporary file in the same folder,
// then renamed over the file it replaces. A rename within one file system is
// atomic: readers see the old file or the new one, never a part, and a
// failure at any step leaves the old file in place. The temporary file is
// made with O_EXCL, which refuses any existing name, symbolic links included,
// so a link planted under the temporary name cannot redirect the write; a
// taken name is retried under a fresh random one. rename() replaces a link
// named like the file itself rather than writing through it.
#include "picture/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Names tried before giving up when each one is taken; with random names a
// second try is already rare.
constexpr int kNameAttempts = 100;

std::uint64_t random_token() {
  std::uint64_t token = 0;
  if (getrandom(&token, sizeof token, GRND_NONBLOCK) == ssize_t{sizeof token}) return token;
  // Without the random source (too early in boot): the clock, the process and
  // a count still make a name no other writer is using.
  static std::uint64_t count = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::uint64_t(now) * 0x9e3779b97f4a7c15u ^ (std::uint64_t(getpid()) << 32) ^ ++count;
}

FileFailure failure(const char* action, const std::string& file, int error_number) {
  return FileFailure{action, file, error_number};
}

// Writes all of `bytes`, resuming after short writes and interruptions.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  // Linux moves at most about 2 GiB in one call.
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxWrite));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no reason given: do not spin
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

}  // namespace

std::string temporary_name(const std::string& file_name, std::uint64_t token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t slash = file_name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string name = file_name.substr(0, base) + "." + file_name.substr(base) + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(token >> shift) & 0xf];
  return name;
}

DrawResult replace_file(const std::string& file_name, std::span<const std::uint8_t> bytes,
                        const TokenSource& tokens) {
  // An existing file is replaced only where writing into it would be
  // allowed, and the new one keeps its permissions. A symbolic link is
  // replaced itself, never followed.
  struct stat existing {};
  mode_t keep_mode = 0;  // 0: the mode of any new file
  if (::lstat(file_name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::faccessat(AT_FDCWD, file_name.c_str(), W_OK, AT_EACCESS) != 0) {
      return Unexpected(file_draw_failure(failure("opening for writing", file_name, errno)));
    }
    keep_mode = existing.st_mode & 0777;
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    if (attempt == kNameAttempts) {
      return Unexpected(
          file_draw_failure(failure("creating a temporary file for", file_name, EEXIST)));
    }
    temporary = temporary_name(file_name, tokens());
    // Mode 0666 less the umask, as for any file a program creates.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      return Unexpected(
          file_draw_failure(failure("creating a temporary file for", file_name, errno)));
    }
  }

  // Removes the temporary file after a failure; keeps the failure's own errno.
  const auto abandon = [&](const char* action, int error_number) -> DrawResult {
    ::unlink(temporary.c_str());
    return Unexpected(file_draw_failure(failure(action, file_name, error_number)));
  };

  if (keep_mode != 0 && ::fchmod(fd, keep_mode) != 0) {
    const int error_number = errno;
    ::close(fd);
    return abandon("setting the permissions of a temporary file for", error_number);
  }
  if (!write_all(fd, bytes)) {
    const int error_number = errno;
    ::close(fd);
    return abandon("writing a temporary file for", error_number);
  }
  // No fsync. On ext4 (with its default auto_da_alloc), XFS and btrfs, a
  // rename that replaces a file already makes the new file's data reach the
  // disk before the rename does, so a crash leaves the old picture or the new
  // one. fsync would add a flush of the disk's cache to every run (fractions
  // of a millisecond on a virtual disk, several on a spinning one), for a file
  // that the next run writes again anyway.
  //
  // A failed close is a failed write (delayed allocation, network files). It
  // is not retried: on Linux the descriptor is gone whatever close returns.
  if (::close(fd) != 0) return abandon("closing a temporary file for", errno);
  if (::rename(temporary.c_str(), file_name.c_str()) != 0) {
    return abandon("renaming a temporary file to", errno);
  }
  return {};
}

DrawResult replace_file(const std::string& file_name, std::span<const std::uint8_t> bytes) {
  return replace_file(file_name, bytes, random_token);
}

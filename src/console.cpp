#include "console.h"

#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "system_error.h"

namespace {

// Writes all of both pieces, resuming after short writes.
bool write_all(int fd, std::string_view first, std::string_view second) {
  iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                     {const_cast<char*>(second.data()), second.size()}};
  iovec* next = pieces;
  int count = 2;
  while (count > 0) {
    const ssize_t written = writev(fd, next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = std::size_t(written);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

Result<void, OutputFailure> print_line(std::string_view line) {
  if (!write_all(STDOUT_FILENO, line, "\n")) return Unexpected(OutputFailure{errno});
  return {};
}

std::string describe(const OutputFailure& failure) {
  return "cannot print to standard output: " + describe_system_error(failure.error_number);
}

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

int fatal_stop(std::string_view diagnostic) {
  // Nothing can be done when standard error fails too.
  (void)write_all(STDERR_FILENO, "cyclecheck: ", std::string(diagnostic) + "\n");
  return 101;
}

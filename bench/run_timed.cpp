// Times one whole run of a program: `run_timed [--stderr FILE] PROGRAM
// [ARGS...]` starts PROGRAM in the current folder with standard output on
// /dev/null (standard error appended to FILE when given), waits for it, and
// prints "SECONDS PEAK_KIB": the wall time from just before the start to the
// end of the wait, and the peak resident set of the child. It exits with the
// child's status (128 + signal when killed).
//
// The clock runs only around the child, so the timing leaves out the shell
// forks and date processes that a timing script would otherwise add to every
// run, the same for every program timed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

int main(int argc, char** argv) {
  int first = 1;
  const char* error_file = nullptr;
  if (argc > 2 && std::string_view(argv[1]) == "--stderr") {
    error_file = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: run_timed [--stderr FILE] PROGRAM [ARGS...]\n");
    return 2;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error_file != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file,
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }

  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[first], &actions, nullptr, argv + first, environ);
  if (spawned != 0) {
    std::fprintf(stderr, "run_timed: cannot start %s: %s\n", argv[first], std::strerror(spawned));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("run_timed: wait4");
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);

  const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

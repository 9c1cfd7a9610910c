// The allocator, the processor and error numbers on POSIX systems with the
// GNU C library.
#include "platform/system.h"

#include <malloc.h>

#include <cerrno>
#include <cstring>

// The C library's answers on the processor's features; its header is C that
// GCC also reads as C++.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#define CYCLECHECK_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif

// The run is short, and its working stores come and go (the drawing's, then
// the picture's encoding): up to 16 MiB of memory freed on the way is kept
// for the next allocations rather than handed back to the system and faulted
// in afresh. Blocks beyond 4 MiB (the large stores of a large graph) are
// mapped on their own and handed back when freed, so that a large input does
// not leave its peak behind.
void tune_allocator_for_short_run() {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

// The C library has read the processor's features before the program
// starts; asking it costs nothing, where the compiler's own check would ask
// the processor again at start, which is slow in a virtual machine.
bool cpu_runs_avx2() {
#if defined(CYCLECHECK_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}

const char* system_error_name(int error_number) {
  switch (error_number) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case EBADF: return "EBADF";
    case ENOMEM: return "ENOMEM";
    case EACCES: return "EACCES";
    case EFAULT: return "EFAULT";
    case EBUSY: return "EBUSY";
    case EEXIST: return "EEXIST";
    case EXDEV: return "EXDEV";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENFILE: return "ENFILE";
    case EMFILE: return "EMFILE";
    case ETXTBSY: return "ETXTBSY";
    case EFBIG: return "EFBIG";
    case ENOSPC: return "ENOSPC";
    case ESPIPE: return "ESPIPE";
    case EROFS: return "EROFS";
    case EMLINK: return "EMLINK";
    case EPIPE: return "EPIPE";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case ELOOP: return "ELOOP";
    case EDQUOT: return "EDQUOT";
    case EAGAIN: return "EAGAIN";
    case EINTR: return "EINTR";
    case ENXIO: return "ENXIO";
    case ENODEV: return "ENODEV";
    case ECONNRESET: return "ECONNRESET";
    default: return "unknown kind";
  }
}

std::string system_error_message(int error_number) { return std::strerror(error_number); }

int out_of_memory_error_number() { return ENOMEM; }

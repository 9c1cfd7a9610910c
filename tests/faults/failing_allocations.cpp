// Linked into a test build of the program (cyclecheck_failing_allocations):
// its allocations fail on demand, as SQLite's tests fail theirs, so that the
// tests can make every allocation of a run fail in turn.
//
//   CYCLECHECK_FAIL_ALLOCATION=N        the Nth allocation fails (1 is the
//                                       first); the others succeed
//   CYCLECHECK_FAIL_ALLOCATIONS_FROM=N  the Nth and every later one fail, as
//                                       when memory stays short
//   CYCLECHECK_COUNT_ALLOCATIONS=FILE   the number of allocations made is
//                                       written to FILE at the end
//
// Counted: every form of the C++ operator new (a failure throws
// std::bad_alloc, or gives null for the nothrow forms), and the program's
// large blocks of page memory, which are anonymous mappings (a failure
// gives ENOMEM). The C library's own malloc, and so the font libraries',
// are left alone: the sanitizers replace it.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};
// Set once the program has ended: what runs after it (the leak checker,
// which maps memory to read the program's symbols) is left alone.
std::atomic<bool> g_ended{false};

std::uint64_t number_in(const char* variable) {
  const char* text = std::getenv(variable);
  return text == nullptr ? std::uint64_t{0} : std::strtoull(text, nullptr, 10);
}

// Counts an allocation; whether it is to fail. The variables are read each
// time: the first allocations come before the environment can be read
// under some runtimes (the sanitizers'), and a value kept from then would
// be none.
bool fails_now() {
  if (g_ended) return false;
  const std::uint64_t n = ++g_allocations;
  const std::uint64_t only = number_in("CYCLECHECK_FAIL_ALLOCATION");
  const std::uint64_t from = number_in("CYCLECHECK_FAIL_ALLOCATIONS_FROM");
  return n == only || (from != 0 && n >= from);
}

// At the program's end, before the sanitizers' own checks (registered
// earlier, they run later).
void end() {
  g_ended = true;
  const char* file = std::getenv("CYCLECHECK_COUNT_ALLOCATIONS");
  if (file == nullptr) return;
  if (std::FILE* out = std::fopen(file, "w")) {
    std::fprintf(out, "%llu\n", static_cast<unsigned long long>(g_allocations.load()));
    std::fclose(out);
  }
}

const bool kEndSeen = std::atexit(end) == 0;

void* allocate(std::size_t bytes) noexcept {
  if (fails_now()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocate_aligned(std::size_t bytes, std::align_val_t alignment) noexcept {
  if (fails_now()) return nullptr;
  void* block = nullptr;
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return posix_memalign(&block, align, bytes == 0 ? 1 : bytes) == 0 ? block : nullptr;
}

void* allocate_or_throw(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate_or_throw(allocate(bytes)); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(allocate(bytes)); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return allocate_or_throw(allocate_aligned(bytes, alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return allocate_or_throw(allocate_aligned(bytes, alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return allocate_aligned(bytes, alignment);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// The program's page memory maps anonymous memory; files mapped by the
// libraries pass untouched.
extern "C" void* mmap(void* at, std::size_t bytes, int protection, int flags, int fd,
                      off_t offset) {
  if ((flags & MAP_ANONYMOUS) != 0 && fails_now()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  // The system call itself: the C library's mmap is this very name.
  const long mapped = syscall(SYS_mmap, at, bytes, protection, flags, fd, offset);
  return mapped == -1 ? MAP_FAILED : reinterpret_cast<void*>(mapped);
}

// The allocator, the processor and error numbers on Windows. Error numbers
// here are the system's own codes, as GetLastError gives them.
#include "platform/system.h"

#include <windows.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstddef>
#include <string>

// Nothing to tune. The C runtime's malloc takes its blocks from the process
// heap, which keeps freed small blocks in its low-fragmentation lists for the
// next allocations on its own, and gives blocks of more than about 512 KiB
// (on 64-bit Windows) their own virtual memory, handed back when freed: the
// behaviour the GNU C library is asked for elsewhere. The heap has no
// setting for either.
void tune_allocator_for_short_run() {}

// The processor must have AVX2, and the system must save the YMM registers
// on a task switch (XCR0 bits 1 and 2, readable once OSXSAVE is set):
// without that, a thread switch would corrupt the filters' wide registers.
bool cpu_runs_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned kXmmAndYmmState = 0x6;
  if ((xcr0_low & kXmmAndYmmState) != kXmmAndYmmState) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kAvx2 = 1u << 5;
  return (ebx & kAvx2) != 0;
#else
  return false;
#endif
}

#define CYCLECHECK_ERROR_NAME(code) \
  case code:                        \
    return #code;

const char* system_error_name(int error_number) {
  switch (error_number) {
    CYCLECHECK_ERROR_NAME(ERROR_INVALID_FUNCTION)
    CYCLECHECK_ERROR_NAME(ERROR_FILE_NOT_FOUND)
    CYCLECHECK_ERROR_NAME(ERROR_PATH_NOT_FOUND)
    CYCLECHECK_ERROR_NAME(ERROR_TOO_MANY_OPEN_FILES)
    CYCLECHECK_ERROR_NAME(ERROR_ACCESS_DENIED)
    CYCLECHECK_ERROR_NAME(ERROR_INVALID_HANDLE)
    CYCLECHECK_ERROR_NAME(ERROR_NOT_ENOUGH_MEMORY)
    CYCLECHECK_ERROR_NAME(ERROR_INVALID_DRIVE)
    CYCLECHECK_ERROR_NAME(ERROR_OUTOFMEMORY)
    CYCLECHECK_ERROR_NAME(ERROR_NOT_SAME_DEVICE)
    CYCLECHECK_ERROR_NAME(ERROR_WRITE_PROTECT)
    CYCLECHECK_ERROR_NAME(ERROR_NOT_READY)
    CYCLECHECK_ERROR_NAME(ERROR_CRC)
    CYCLECHECK_ERROR_NAME(ERROR_SEEK)
    CYCLECHECK_ERROR_NAME(ERROR_WRITE_FAULT)
    CYCLECHECK_ERROR_NAME(ERROR_READ_FAULT)
    CYCLECHECK_ERROR_NAME(ERROR_GEN_FAILURE)
    CYCLECHECK_ERROR_NAME(ERROR_SHARING_VIOLATION)
    CYCLECHECK_ERROR_NAME(ERROR_LOCK_VIOLATION)
    CYCLECHECK_ERROR_NAME(ERROR_HANDLE_EOF)
    CYCLECHECK_ERROR_NAME(ERROR_HANDLE_DISK_FULL)
    CYCLECHECK_ERROR_NAME(ERROR_NOT_SUPPORTED)
    CYCLECHECK_ERROR_NAME(ERROR_BAD_NETPATH)
    CYCLECHECK_ERROR_NAME(ERROR_NETNAME_DELETED)
    CYCLECHECK_ERROR_NAME(ERROR_FILE_EXISTS)
    CYCLECHECK_ERROR_NAME(ERROR_CANNOT_MAKE)
    CYCLECHECK_ERROR_NAME(ERROR_INVALID_PARAMETER)
    CYCLECHECK_ERROR_NAME(ERROR_BROKEN_PIPE)
    CYCLECHECK_ERROR_NAME(ERROR_DISK_FULL)
    CYCLECHECK_ERROR_NAME(ERROR_INSUFFICIENT_BUFFER)
    CYCLECHECK_ERROR_NAME(ERROR_INVALID_NAME)
    CYCLECHECK_ERROR_NAME(ERROR_DIR_NOT_EMPTY)
    CYCLECHECK_ERROR_NAME(ERROR_BUSY)
    CYCLECHECK_ERROR_NAME(ERROR_ALREADY_EXISTS)
    CYCLECHECK_ERROR_NAME(ERROR_FILENAME_EXCED_RANGE)
    CYCLECHECK_ERROR_NAME(ERROR_BAD_PIPE)
    CYCLECHECK_ERROR_NAME(ERROR_PIPE_BUSY)
    CYCLECHECK_ERROR_NAME(ERROR_NO_DATA)
    CYCLECHECK_ERROR_NAME(ERROR_PIPE_NOT_CONNECTED)
    CYCLECHECK_ERROR_NAME(ERROR_MORE_DATA)
    CYCLECHECK_ERROR_NAME(ERROR_DIRECTORY)
    CYCLECHECK_ERROR_NAME(ERROR_DELETE_PENDING)
    CYCLECHECK_ERROR_NAME(ERROR_OPERATION_ABORTED)
    CYCLECHECK_ERROR_NAME(ERROR_NOACCESS)
    CYCLECHECK_ERROR_NAME(ERROR_FILE_INVALID)
    CYCLECHECK_ERROR_NAME(ERROR_NO_UNICODE_TRANSLATION)
    CYCLECHECK_ERROR_NAME(ERROR_INVALID_USER_BUFFER)
    CYCLECHECK_ERROR_NAME(ERROR_IO_DEVICE)
    CYCLECHECK_ERROR_NAME(ERROR_CANT_ACCESS_FILE)
    CYCLECHECK_ERROR_NAME(ERROR_CANT_RESOLVE_FILENAME)
    CYCLECHECK_ERROR_NAME(ERROR_FILE_READ_ONLY)
    CYCLECHECK_ERROR_NAME(ERROR_NOT_A_REPARSE_POINT)
    default:
      return "unknown kind";
  }
}

#undef CYCLECHECK_ERROR_NAME

// The message in the user's language, as UTF-8, without the line end that
// the system puts after every message.
std::string system_error_message(int error_number) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(error_number), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    int end = int(length);
    while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' ')) {
      --end;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, end, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      message.resize(std::size_t(bytes));
      WideCharToMultiByte(CP_UTF8, 0, text, end, message.data(), bytes, nullptr, nullptr);
    }
  }
  LocalFree(text);
  if (message.empty()) message = "Unknown error " + std::to_string(error_number);
  return message;
}

int out_of_memory_error_number() { return ERROR_NOT_ENOUGH_MEMORY; }

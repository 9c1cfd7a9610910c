// Files on Windows, through the system's own calls: one reader of whole
// files and one write-all loop, serving Data.txt, the standard streams and
// the replaced picture alike. Names arrive as UTF-8 and are handed to the
// system as UTF-16. Failures carry the system's error code (GetLastError).
//
// The standard streams are written with WriteFile on their handles, never
// through the C runtime's text mode: the bytes arrive as given, and a line
// ends with a line feed alone, as on every other system.
//
// Replacing a file. The file is first written in full to a temporary file in
// the same folder, flushed and closed, then moved over the file it replaces
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING, a rename within the volume):
// readers see the old file or the new one, never a part, and a failure at
// any step leaves the old file in place and removes the temporary one. The
// temporary file is made with CREATE_NEW, which refuses any existing name,
// symbolic links included, so nothing planted under the temporary name can
// redirect the write; a taken name is retried under a fresh token.
//
// Interruptions. While the temporary file exists, a console handler stands
// first for Ctrl+C, Ctrl+Break and the closing of the console: it removes
// the file and hands the event on, so the system's own handler then ends
// the program as it would have. The handler runs on a thread of its own:
// the name is shared under a lock, which the program also holds from the
// file's closing to the end of the move, so that the two never cross; the
// file is open to deletion (FILE_SHARE_DELETE) so that the handler can
// remove it while it is still being written.
//
// Permissions. A new file on Windows takes the permissions its folder hands
// down, and the temporary file, made in the folder of the file it replaces,
// takes those; permissions set on the old file alone are not carried over.
// A read-only file, or one this user may not write, is refused before
// anything is made, as a file without write permission is elsewhere.
#include "platform/files.h"

// The system's headers name a kind of access-token information TokenSource,
// as files.h names the source of temporary names: theirs is renamed here,
// where it is never used.
#define TokenSource WindowsTokenSourceClass
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#undef TokenSource

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Names tried before giving up when each one is taken; with random names a
// second try is already rare.
constexpr int kNameAttempts = 100;

// Pieces at most in one write to a standard stream.
constexpr std::size_t kMaxPieces = 4;

// At most this much is asked of one ReadFile or WriteFile, whose counts are
// 32-bit.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  /// Closes the file now; false, with the last error set, when closing failed.
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// `name` (UTF-8) as UTF-16; false, with the last error set, for a name that
// is not UTF-8.
bool wide_name(const std::string_view name, std::wstring& wide) {
  if (name.empty()) {
    wide.clear();
    return true;
  }
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                           int(name.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(std::size_t(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()),
                               wide.data(), length) == length;
}

// Writes all of `bytes`, resuming after short writes; false, with the last
// error set, on failure.
bool write_all(HANDLE handle, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, DWORD(std::min(size, kMaxTransfer)), &written, nullptr)) {
      return false;
    }
    if (written == 0) {  // no progress and no reason given: do not spin
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

Result<FileBytes, FileReadFailure> read_whole_file(const char* name, ReadProgress* progress) {
  std::wstring wide;
  if (!wide_name(name, wide)) return Unexpected(FileReadFailure{int(::GetLastError()), false});
  // Others may go on reading, writing, renaming or removing the file while
  // it is read, as they may elsewhere.
  const FileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    return Unexpected(FileReadFailure{
        int(error), error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND});
  }
  // A device (the console, NUL) is no file to read.
  if (::GetFileType(file.get()) == FILE_TYPE_CHAR) {
    return Unexpected(FileReadFailure{0, false, true});
  }
  // The size is a hint: the file may grow or shrink while it is read, and a
  // pipe has none. One byte more than the size, so that the end shows
  // without regrowing.
  LARGE_INTEGER file_size{};
  const std::size_t size_hint = ::GetFileSizeEx(file.get(), &file_size) && file_size.QuadPart > 0
                                    ? std::size_t(file_size.QuadPart)
                                    : 0;
  ReadProgress unwatched;
  ReadProgress& taken = progress != nullptr ? *progress : unwatched;
  taken = ReadProgress{true, size_hint};
  FileBytes data(size_hint > 0 ? size_hint + 1 : 4096);
  std::size_t size = 0;
  for (;;) {
    if (size == data.size()) data.resize(data.size() * 2);
    DWORD got = 0;
    const auto asked = DWORD(std::min(data.size() - size, kMaxTransfer));
    if (!::ReadFile(file.get(), data.data() + size, asked, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // a pipe's end
      return Unexpected(FileReadFailure{int(error), false});
    }
    if (got == 0) break;
    size += got;
    taken.bytes = std::max<std::uint64_t>(taken.bytes, size);
  }
  data.resize(size);
  return data;
}

Result<void, int> write_standard_stream(StandardStream stream,
                                        std::initializer_list<std::string_view> pieces) {
  if (pieces.size() > kMaxPieces) return Unexpected(int(ERROR_INVALID_PARAMETER));
  // Asked for on every write: the handle is whatever the process has now.
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return Unexpected(int(::GetLastError()));
  // A process started without the stream has no handle for it: every write
  // fails, as on a closed descriptor elsewhere.
  if (handle == nullptr) return Unexpected(int(ERROR_INVALID_HANDLE));

  // Pieces that fit together in a line's buffer go in one WriteFile, so that
  // a line reaches a pipe or a console whole; longer ones go one by one.
  std::array<char, 4096> line{};
  std::size_t total = 0;
  for (const std::string_view piece : pieces) total += piece.size();
  if (total <= line.size()) {
    std::size_t at = 0;
    for (const std::string_view piece : pieces) {
      if (!piece.empty()) std::memcpy(line.data() + at, piece.data(), piece.size());
      at += piece.size();
    }
    if (!write_all(handle, reinterpret_cast<const std::uint8_t*>(line.data()), total)) {
      return Unexpected(int(::GetLastError()));
    }
    return {};
  }
  for (const std::string_view piece : pieces) {
    if (!write_all(handle, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size())) {
      return Unexpected(int(::GetLastError()));
    }
  }
  return {};
}

std::uint64_t random_token() {
  std::uint64_t token = 0;
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&token), sizeof token,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return token;
  }
  // Without the random source: the clock, the process and a count still make
  // a name no other writer is using.
  static std::uint64_t count = 0;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return std::uint64_t(now.QuadPart) * 0x9e3779b97f4a7c15u ^
         (std::uint64_t(::GetCurrentProcessId()) << 32) ^ ++count;
}

namespace {

// The temporary file that an interruption removes, and the lock it is
// shared under with the console handler's thread.
std::mutex g_temporary_lock;
std::array<wchar_t, 32768> g_temporary_name{};
bool g_temporary_set = false;

BOOL WINAPI remove_temporary_on_interruption(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    const std::lock_guard lock(g_temporary_lock);
    if (g_temporary_set) {
      ::DeleteFileW(g_temporary_name.data());
      g_temporary_set = false;
    }
  }
  return FALSE;  // on to the next handler, the system's last
}

// While it lives, an interruption removes the temporary file named to it.
class RemovedOnInterruption {
 public:
  RemovedOnInterruption()
      : installed_(::SetConsoleCtrlHandler(remove_temporary_on_interruption, TRUE) != 0) {}
  ~RemovedOnInterruption() {
    forget();
    if (installed_) ::SetConsoleCtrlHandler(remove_temporary_on_interruption, FALSE);
  }
  RemovedOnInterruption(const RemovedOnInterruption&) = delete;
  RemovedOnInterruption& operator=(const RemovedOnInterruption&) = delete;

  /// From now on an interruption removes `name`. A name too long to keep is
  /// not removed.
  void remove(const std::wstring& name) {
    if (name.size() >= g_temporary_name.size()) return;
    const std::lock_guard lock(g_temporary_lock);
    name.copy(g_temporary_name.data(), name.size());
    g_temporary_name[name.size()] = L'\0';
    g_temporary_set = true;
  }
  /// Nothing to remove any more.
  void forget() {
    const std::lock_guard lock(g_temporary_lock);
    g_temporary_set = false;
  }

 private:
  bool installed_;
};

}  // namespace

Result<void, ReplaceFailure> replace_file(const std::string& file_name,
                                          std::span<const std::uint8_t> bytes,
                                          const TokenSource& tokens,
                                          const std::function<void()>& before_rename) {
  const auto failure = [](ReplaceStep step, DWORD error) {
    return Unexpected(ReplaceFailure{step, int(error)});
  };
  std::wstring wide_file;
  if (!wide_name(file_name, wide_file)) {
    return failure(ReplaceStep::kCreatingTemporary, ::GetLastError());
  }

  // An existing file is replaced only where writing into it would be
  // allowed: not when it is read-only, nor when this user may not open it
  // for writing. Opening it so writes nothing. A link is replaced itself,
  // never followed, and a folder is left to fail at the rename.
  const DWORD attributes = ::GetFileAttributesW(wide_file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return failure(ReplaceStep::kCheckingWriteAccess, ERROR_ACCESS_DENIED);
    }
    const FileHandle existing(::CreateFileW(
        wide_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.valid()) return failure(ReplaceStep::kCheckingWriteAccess, ::GetLastError());
  }

  RemovedOnInterruption removed_on_interruption;
  std::wstring temporary;
  HANDLE made = INVALID_HANDLE_VALUE;
  for (int attempt = 0; made == INVALID_HANDLE_VALUE; ++attempt) {
    if (attempt == kNameAttempts) {
      return failure(ReplaceStep::kCreatingTemporary, ERROR_FILE_EXISTS);
    }
    if (!wide_name(temporary_name(file_name, tokens()), temporary)) {
      return failure(ReplaceStep::kCreatingTemporary, ::GetLastError());
    }
    made = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      removed_on_interruption.remove(temporary);
    } else {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return failure(ReplaceStep::kCreatingTemporary, error);
      }
    }
  }
  FileHandle file(made);

  // Removes the temporary file after a failure; keeps the failure's own code.
  const auto abandon = [&](ReplaceStep step) {
    const DWORD error = ::GetLastError();
    file.close();
    ::DeleteFileW(temporary.c_str());
    removed_on_interruption.forget();
    return failure(step, error);
  };

  if (!write_all(file.get(), bytes.data(), bytes.size())) return abandon(ReplaceStep::kWriting);
  // The data reaches the disk before the rename can: MoveFileExW promises
  // nothing about the order of the two, so a crash in between could
  // otherwise leave a whole-length file of zeros under the old name. A
  // failed flush is where a delayed write failure shows, as a failed close
  // does elsewhere.
  if (!::FlushFileBuffers(file.get())) return abandon(ReplaceStep::kClosing);
  if (before_rename) before_rename();
  // An interruption now waits for the move, or is seen before it.
  std::unique_lock lock(g_temporary_lock);
  if (!g_temporary_set) {
    // Removed by an interruption that is ending the program.
    lock.unlock();
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return abandon(ReplaceStep::kRenaming);
  }
  if (!file.close()) {
    lock.unlock();
    return abandon(ReplaceStep::kClosing);
  }
  if (!::MoveFileExW(temporary.c_str(), wide_file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    lock.unlock();
    return abandon(ReplaceStep::kRenaming);
  }
  g_temporary_set = false;
  return {};
}

// Reading the input file "./Data.txt" whole, with UTF-8 validation. A file
// that cannot be used yields the stand-in text "not ok", and the reason is
// kept for the diagnostic that follows when no path is found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

enum class DataFileState {
  kRead,        // the file's own text
  kMissing,     // no such file
  kUnreadable,  // it could not be opened or read (error_number says why)
  kDevice,      // unreadable too: it names a device, not a file
  kNotUtf8,     // its bytes are not valid UTF-8 (invalid_offset says where)
};

class DataFile {
 public:
  /// The file's text, or "not ok" when it could not be used.
  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  DataFileState state() const { return state_; }
  int error_number() const { return error_number_; }
  std::size_t invalid_offset() const { return invalid_offset_; }
  /// Frees the text; the state stays.
  void release_text() {
    // A new buffer, not `= {}`: that would keep the memory and only empty it.
    bytes_ = FileBytes();
  }

 private:
  friend DataFile read_data_file(const char* name, ReadProgress* progress);
  FileBytes bytes_;
  DataFileState state_ = DataFileState::kRead;
  int error_number_ = 0;
  std::size_t invalid_offset_ = 0;
};

constexpr const char* kDataFileName = "./Data.txt";

/// Reads the whole file; never fails (see DataFile::state). `progress`,
/// when given, follows the reading (see read_whole_file).
DataFile read_data_file(const char* name = kDataFileName, ReadProgress* progress = nullptr);

/// The offset of the first byte that breaks UTF-8 (overlong forms,
/// surrogates and values past U+10FFFF included), or text.size() when the
/// text is valid.
std::size_t find_invalid_utf8(std::string_view text);

/// Why the file could not be used, for people; empty for a file that was read.
std::string describe_data_file_state(const DataFile& file);

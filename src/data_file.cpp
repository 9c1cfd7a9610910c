#include "data_file.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "system_error.h"
#include "utf8.h"

namespace {

constexpr std::string_view kStandIn = "not ok";

// Tests eight bytes at once: an ASCII byte has its top bit clear, so a bit left under the mask
// means a non-ASCII byte. The memcpy allows any alignment of `p`.
bool ascii_word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t find_invalid_utf8(std::string_view text) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (i + 16 <= size && ascii_word(bytes + i) && ascii_word(bytes + i + 8)) {
      i += 16;
      continue;
    }
    // next_utf8_character moves `i`, so the offset to report is saved before the call.
    const std::size_t start = i;
    if (!next_utf8_character(text, i).valid) return start;
  }
  return size;
}

DataFile read_data_file(const char* name, ReadProgress* progress) {
  DataFile file;
  auto fall_back = [&file](DataFileState state, int error_number) {
    file.state_ = state;
    file.error_number_ = error_number;
    file.bytes_.assign(kStandIn.begin(), kStandIn.end());
    return std::move(file);
  };

  auto read = read_whole_file(name, progress);
  if (!read) {
    const FileReadFailure& failure = read.error();
    const DataFileState state = failure.missing  ? DataFileState::kMissing
                                : failure.device ? DataFileState::kDevice
                                                 : DataFileState::kUnreadable;
    return fall_back(state, failure.error_number);
  }
  FileBytes bytes = std::move(read).value();
  const std::size_t invalid = find_invalid_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (invalid != bytes.size()) {
    // Must be set before fall_back, which moves `file` out.
    file.invalid_offset_ = invalid;
    return fall_back(DataFileState::kNotUtf8, 0);
  }
  // state_ keeps its initial kRead here, also for an empty file, whose offset 0 equals its size.
  file.bytes_ = std::move(bytes);
  return file;
}

std::string describe_data_file_state(const DataFile& file) {
  switch (file.state()) {
    case DataFileState::kRead:
      return {};
    case DataFileState::kMissing:
      return std::string(kDataFileName) + " is missing in the current folder";
    case DataFileState::kUnreadable:
      return std::string(kDataFileName) + " could not be read: " +
             describe_system_error(file.error_number());
    case DataFileState::kDevice:
      return std::string(kDataFileName) +
             " could not be read: it names a device, not a file";
    case DataFileState::kNotUtf8:
      return std::string(kDataFileName) + " is not UTF-8 text (the first invalid byte is at offset " +
             std::to_string(file.invalid_offset()) + ")";
  }
  return {};
}

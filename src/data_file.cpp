#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "system_error.h"
#include "utf8.h"

namespace {

constexpr std::string_view kStandIn = "not ok";

bool ascii_word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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
    const std::size_t start = i;
    if (!next_utf8_character(text, i).valid) return start;
  }
  return size;
}

DataFile read_data_file(const char* name) {
  DataFile file;
  auto fall_back = [&file](DataFileState state, int error_number) {
    file.state_ = state;
    file.error_number_ = error_number;
    file.data_ = std::make_unique<char[]>(kStandIn.size());
    std::memcpy(file.data_.get(), kStandIn.data(), kStandIn.size());
    file.size_ = kStandIn.size();
    return std::move(file);
  };

  const FileDescriptor fd(open(name, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return fall_back(errno == ENOENT ? DataFileState::kMissing : DataFileState::kUnreadable, errno);
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return fall_back(DataFileState::kUnreadable, errno);
  // The size is a hint: the file may grow or shrink while it is read.
  std::size_t capacity = info.st_size > 0 ? std::size_t(info.st_size) + 1 : 4096;
  std::unique_ptr<char[]> data(new char[capacity]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t got = read(fd.get(), data.get() + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fall_back(DataFileState::kUnreadable, errno);
    }
    if (got == 0) break;
    size += std::size_t(got);
  }
  const std::size_t invalid = find_invalid_utf8(std::string_view(data.get(), size));
  if (invalid != size) {
    file.invalid_offset_ = invalid;
    return fall_back(DataFileState::kNotUtf8, 0);
  }
  file.data_ = std::move(data);
  file.size_ = size;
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
    case DataFileState::kNotUtf8:
      return std::string(kDataFileName) + " is not UTF-8 text (the first invalid byte is at offset " +
             std::to_string(file.invalid_offset()) + ")";
  }
  return {};
}

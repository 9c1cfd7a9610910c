/*
 * Builds the out-of-memory sentence piece by piece in storage the caller owns, so the text itself
 * takes no heap memory. The step reached picks the words between a fixed opening and a fixed
 * ending.
 */
#include "out_of_memory.h"

#include <charconv>
#include <cstdint>

#include "data_file.h"

namespace {

// Appends to a fixed buffer, dropping what does not fit.
class Sentence {
 public:
  explicit Sentence(std::span<char> buffer) : buffer_(buffer) {}
  Sentence& operator<<(std::string_view text) {
    // used_ never passes the buffer's size, so this cannot wrap; once a piece is cut, room is 0
    // and later pieces add nothing.
    const std::size_t room = buffer_.size() - used_;
    const std::size_t taken = text.size() < room ? text.size() : room;
    text.copy(buffer_.data() + used_, taken);
    used_ += taken;
    return *this;
  }
  Sentence& operator<<(std::uint64_t number) {
    // A 64-bit number has at most 20 digits, so to_chars cannot run out of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return *this << std::string_view(digits, std::size_t(end - digits));
  }
  std::string_view text() const { return {buffer_.data(), used_}; }

 private:
  std::span<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace

std::string_view out_of_memory_sentence(const RunProgress& progress, std::span<char> buffer) {
  Sentence sentence(buffer);
  sentence << "out of memory while ";
  switch (progress.step) {
    case RunStep::kStarting:
      sentence << "starting";
      break;
    case RunStep::kReading:
      sentence << "reading " << kDataFileName;
      if (progress.data_file.opened) sentence << " (" << progress.data_file.bytes << " bytes)";
      break;
    case RunStep::kChecking:
      sentence << "checking the path";
      break;
    case RunStep::kDrawing:
      sentence << "drawing graph.png";
      break;
    case RunStep::kFinishing:
      sentence << "finishing";
      break;
  }
  sentence << ": the system refused the program more memory";
  // The view points into the caller's buffer, with no terminating null, and lasts as long as that
  // buffer.
  return sentence.text();
}

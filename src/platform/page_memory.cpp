// The parts of src/platform/page_memory.h that are the same on every system.
#include "platform/page_memory.h"

#include <utility>

PageMemory::~PageMemory() {
  if (mapping_ != nullptr) release(mapping_, mapping_bytes_);
}

// The source is left null and zero, so its destructor releases nothing and the mapping has one
// owner.
PageMemory::PageMemory(PageMemory&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_bytes_(std::exchange(other.mapping_bytes_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  // Without this test a self-move would unmap the block, and the exchanges would then put the
  // same, now dangling, pointers back.
  if (this != &other) {
    // The old mapping goes first, as these fields are its only record.
    if (mapping_ != nullptr) release(mapping_, mapping_bytes_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_bytes_ = std::exchange(other.mapping_bytes_, 0);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

#include "platform/page_memory.h"

#include <sys/mman.h>

#include <limits>
#include <new>

PageMemory::PageMemory(std::size_t bytes, PageSize pages) {
  // Mapped with a huge page to spare, so that an aligned start leaves
  // `bytes` after it; only the pages touched are ever taken.
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) throw std::bad_alloc();
  mapping_bytes_ = bytes + kHugePage;
  mapping_ =
      ::mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(mapping_);
  data_ = static_cast<std::uint8_t*>(mapping_) + (kHugePage - at % kHugePage) % kHugePage;
  // Only advice: a kernel without huge pages refuses it, and small pages
  // serve. Small pages are asked for too, where huge pages are the
  // kernel's default, so that a block of which little is used stays small.
  ::madvise(data_, bytes, pages == PageSize::kHuge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

void PageMemory::release(void* mapping, std::size_t bytes) {
  ::munmap(mapping, bytes);
}

// Page memory on Windows: committed virtual memory, which the system backs
// with zeroed pages as they are first touched. Huge pages are never taken:
// Windows gives large pages only to a process holding the "lock pages in
// memory" privilege, which a console program run by a user does not have,
// and never pages them out; small pages serve every block.
#include "platform/page_memory.h"

#include <windows.h>

#include <limits>
#include <new>

PageMemory::PageMemory(std::size_t bytes, PageSize /*pages*/) {
  // Committed with a huge page to spare, so that an aligned start leaves
  // `bytes` after it. Committing only reserves room in the page file; the
  // pages themselves are taken when touched.
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) throw std::bad_alloc();
  mapping_bytes_ = bytes + kHugePage;
  mapping_ = ::VirtualAlloc(nullptr, mapping_bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping_ == nullptr) {
    mapping_bytes_ = 0;
    throw std::bad_alloc();
  }
  const auto at = reinterpret_cast<std::uintptr_t>(mapping_);
  data_ = static_cast<std::uint8_t*>(mapping_) + (kHugePage - at % kHugePage) % kHugePage;
}

// A reservation is given back whole, whatever its size.
void PageMemory::release(void* mapping, std::size_t /*bytes*/) {
  ::VirtualFree(mapping, 0, MEM_RELEASE);
}

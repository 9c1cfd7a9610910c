#include "platform/page_memory.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace {

// True while the page at `at` is mapped in this process.
bool page_mapped(const void* at) {
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info{};
  return ::VirtualQuery(at, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
#else
  unsigned char resident = 0;
  return ::mincore(const_cast<void*>(at), 1, &resident) == 0;
#endif
}

}  // namespace

// A block of either page size starts on a 2 MiB boundary, reads as zeros to
// the end of its capacity, at least a page past the bytes asked for, and
// takes writes to its last byte; moved, it keeps its memory.
TEST(PageMemory, StartsOnA2MiBBoundaryAndReadsAsZeros) {
  constexpr std::size_t kHuge = PageMemory::kHugePage;
  for (const PageSize pages : {PageSize::kSmall, PageSize::kHuge}) {
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{4096}, kHuge - 1, kHuge, kHuge + 1, 2 * kHuge + 12345}) {
      PageMemory memory(bytes, pages);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data()) % kHuge, 0u) << bytes;
      const std::size_t capacity = memory.capacity();
      EXPECT_GE(capacity, bytes + 4096) << bytes;
      EXPECT_TRUE(std::all_of(memory.data(), memory.data() + capacity, [](std::uint8_t b) {
        return b == 0;
      })) << bytes;
      memory.data()[0] = 5;
      memory.data()[bytes - 1] = 7;
      memory.data()[capacity - 1] = 9;
      std::uint8_t* const data = memory.data();
      const PageMemory moved(std::move(memory));
      EXPECT_EQ(moved.data(), data);
      EXPECT_EQ(memory.data(), nullptr);
      EXPECT_EQ(memory.capacity(), 0u);
      EXPECT_EQ(moved.capacity(), capacity);
      EXPECT_EQ(moved.data()[bytes - 1], 7) << bytes;
      EXPECT_EQ(moved.data()[0], bytes == 1 ? 7 : 5) << bytes;
    }
  }
}

// A block is given back when destroyed or assigned over, once: a self-move
// keeps it, and a moved-from block gives back nothing.
TEST(PageMemory, GivesBackItsMappingOnce) {
  std::uint8_t* second = nullptr;
  {
    PageMemory a(100, PageSize::kSmall);
    PageMemory b(200, PageSize::kHuge);
    std::uint8_t* const first = a.data();
    second = b.data();
    a = std::move(b);
    EXPECT_FALSE(page_mapped(first));
    EXPECT_EQ(a.data(), second);
    PageMemory& same = a;
    a = std::move(same);
    EXPECT_EQ(a.data(), second);
    b = std::move(a);
    EXPECT_EQ(b.data(), second);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_TRUE(page_mapped(second));
  }
  EXPECT_FALSE(page_mapped(second));
}

// A block that no address space holds, or whose spare huge page does not fit
// in a size_t, is refused as new refuses it.
TEST(PageMemory, ThrowsBadAllocWhenItCannotBeMapped) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (const std::size_t bytes : {kMax / 2, kMax - PageMemory::kHugePage / 2, kMax}) {
    EXPECT_THROW(PageMemory(bytes, PageSize::kSmall), std::bad_alloc) << bytes;
  }
}

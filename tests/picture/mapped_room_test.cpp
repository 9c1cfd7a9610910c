#include "picture/mapped_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

// A room of either page size starts on a 2 MiB boundary, reads as zeros and
// takes writes to its last byte; moved, it keeps its memory.
TEST(MappedRoom, StartsOnA2MiBBoundaryAndReadsAsZeros) {
  constexpr std::size_t kHuge = MappedRoom::kHugePage;
  for (const PageSize pages : {PageSize::kSmall, PageSize::kHuge}) {
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{4096}, kHuge - 1, kHuge, kHuge + 1, 2 * kHuge + 12345}) {
      MappedRoom room(bytes, pages);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room.data()) % kHuge, 0u) << bytes;
      EXPECT_TRUE(std::all_of(room.data(), room.data() + bytes, [](std::uint8_t b) {
        return b == 0;
      })) << bytes;
      room.data()[0] = 5;
      room.data()[bytes - 1] = 7;
      std::uint8_t* const data = room.data();
      const MappedRoom moved(std::move(room));
      EXPECT_EQ(moved.data(), data);
      EXPECT_EQ(room.data(), nullptr);
      EXPECT_EQ(moved.data()[bytes - 1], 7) << bytes;
      EXPECT_EQ(moved.data()[0], bytes == 1 ? 7 : 5) << bytes;
    }
  }
}

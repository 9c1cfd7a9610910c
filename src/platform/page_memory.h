// Large page-aligned memory for the big buffers of the picture, taken
// straight from the system and aligned to 2 MiB, so that the system can back
// it with huge pages where asked.
#pragma once

#include <cstddef>
#include <cstdint>

/// How a block of page memory is backed: small pages, each taken when first
/// touched, or huge pages of 2 MiB where the system has them, for each whole
/// 2 MiB of the block (a shorter end is of small pages). A huge page is one page fault where
/// small pages take 512, but it is taken (and zeroed) whole, however little
/// of it is used.
enum class PageSize { kSmall, kHuge };

/// A block of memory that reads as zeros when made. Without memory it throws
/// std::bad_alloc, as new does. The system may ignore the page size asked for.
class PageMemory {
 public:
  /// Size of a huge page, and the alignment of every block of it.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  PageMemory(std::size_t bytes, PageSize pages);
  ~PageMemory();
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  std::uint8_t* data() const { return data_; }
  /// The bytes from data() on that may be used: those asked for and the rest
  /// of the mapping after them, at least a small page more, as the start is
  /// aligned within a mapping a huge page longer than asked. What was never
  /// written reads as zeros. 0 once moved from.
  std::size_t capacity() const {
    return mapping_bytes_ - static_cast<std::size_t>(data_ - static_cast<std::uint8_t*>(mapping_));
  }

 private:
  /// Gives a whole mapping back to the system.
  static void release(void* mapping, std::size_t bytes);

  void* mapping_ = nullptr;  // what was mapped, to give back whole
  std::size_t mapping_bytes_ = 0;
  std::uint8_t* data_ = nullptr;  // the block, aligned to kHugePage
};

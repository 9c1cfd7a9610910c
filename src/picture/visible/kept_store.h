// A store of small plain records that grows in blocks that never move, for
// what the visible-only painter keeps from its walk back to its painting.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/page_memory.h"

// What is kept, in blocks that never move: the store grows without copying
// what it holds, and touches no more memory than it needs. The first block,
// of 128 KiB, is of small pages, each taken when first used, so that a small
// graph keeps little; the blocks after it, of 2 MiB, are of huge pages, one
// page fault each where small pages take 512 (at 1,000 nodes, about 900
// page faults fewer).
template <typename Kept>
class KeptStore {
  static_assert(std::is_trivially_default_constructible_v<Kept> &&
                std::is_trivially_copyable_v<Kept> && std::is_trivially_destructible_v<Kept>);

 public:
  KeptStore() = default;
  KeptStore(const KeptStore&) = delete;
  KeptStore& operator=(const KeptStore&) = delete;

  std::size_t size() const { return size_; }
  // Inlined where things are kept, in the walk's innermost loops.
  [[gnu::always_inline]] void push_back(const Kept& kept) {
    if (next_ == end_) add_block();
    *next_++ = kept;
    ++size_;
  }
  const Kept& operator[](std::size_t i) const {
    if (i < kFirstItems) return blocks_[0].items[i];
    i -= kFirstItems;
    return blocks_[1 + i / kBlockItems].items[i % kBlockItems];
  }

 private:
  // As many as fit in 128 KiB, and in a huge page: a huge page backs only
  // memory that is asked for whole.
  static constexpr std::size_t kFirstItems = (std::size_t{128} << 10) / sizeof(Kept);
  static constexpr std::size_t kBlockItems = PageMemory::kHugePage / sizeof(Kept);

  struct Block {
    PageMemory memory;
    Kept* items;  // an array of the block's items, made where the memory lies
  };

  void add_block() {
    const bool first = blocks_.empty();
    const std::size_t count = first ? kFirstItems : kBlockItems;
    PageMemory memory(count * sizeof(Kept), first ? PageSize::kSmall : PageSize::kHuge);
    // Trivial items are made without a write, so no page is touched before
    // it is used.
    Kept* const items = ::new (static_cast<void*>(memory.data())) Kept[count];
    blocks_.push_back(Block{std::move(memory), items});
    next_ = items;
    end_ = items + count;
  }

  std::vector<Block> blocks_;
  Kept* next_ = nullptr;  // where the next item goes, in the last block
  Kept* end_ = nullptr;   // the end of the last block
  std::size_t size_ = 0;
};

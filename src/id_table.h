// A hash table from node ids (unsigned 64-bit) to record indices, with open
// addressing and linear probing, and the index of a node list's records by
// id built on it. It answers the lookups that a scan of the node list from
// the front (or from the back) would answer, in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class IdTable {
 public:
  /// An empty table sized for about `expected` distinct ids without growing.
  explicit IdTable(std::size_t expected = 0) { rehash(capacity_for(expected)); }

  /// Enters id -> index unless the id is present; keeps the earlier index.
  void insert_first(std::uint64_t id, std::uint64_t index) { slot_for(id, index); }
  /// Enters id -> index, replacing any earlier index.
  void insert_last(std::uint64_t id, std::uint64_t index) { *slot_for(id, index) = index + 1; }

  std::optional<std::uint64_t> find(std::uint64_t id) const {
    if (size_ == 0) return std::nullopt;
    for (std::size_t at = hash(id) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.index_plus_one == 0) return std::nullopt;
      if (slot.id == id) return slot.index_plus_one - 1;
    }
  }
  bool contains(std::uint64_t id) const { return find(id).has_value(); }
  std::size_t size() const { return size_; }
  /// Asks the processor to start loading the slot where a lookup or an
  /// insertion of `id` begins; a hint that changes no result.
  void prefetch(std::uint64_t id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash(id) & mask_]);
  }

 private:
  struct Slot {
    std::uint64_t id = 0;
    std::uint64_t index_plus_one = 0;  // 0 marks a free slot
  };

  static std::uint64_t hash(std::uint64_t x) {  // splitmix64's finaliser
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  }

  static std::size_t capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;  // load factor at most one half
    return capacity;
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.index_plus_one == 0) continue;
      std::size_t at = hash(slot.id) & mask_;
      while (slots_[at].index_plus_one != 0) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

  /// The stored index + 1 of `id`, entered with `index` when the id is new.
  std::uint64_t* slot_for(std::uint64_t id, std::uint64_t index) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    std::size_t at = hash(id) & mask_;
    while (slots_[at].index_plus_one != 0) {
      if (slots_[at].id == id) return &slots_[at].index_plus_one;
      at = (at + 1) & mask_;
    }
    slots_[at] = Slot{id, index + 1};
    ++size_;
    return &slots_[at].index_plus_one;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

/// The records of a node list by id: the first record of each id (the one a
/// scan from the front meets, which the check follows) and the last (whose
/// place the picture gives to every record of the id). One table serves
/// both; a second array, one entry a record, exists only when ids repeat.
class RecordIndex {
 public:
  RecordIndex() = default;
  /// Indexes the records whose ids are `ids`, in file order.
  explicit RecordIndex(std::span<const std::uint64_t> ids) : first_(ids.size()), records_(ids.size()) {
    // The slots are read in no order; loading the slot of an id some steps
    // ahead hides most of the wait for memory.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i + kAhead < ids.size()) first_.prefetch(ids[i + kAhead]);
      first_.insert_first(ids[i], i);
    }
    if (first_.size() == ids.size()) return;
    // last_[r]: the last record with the id of record r, found through the
    // id's first record.
    last_.assign(ids.size(), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) last_[*first_.find(ids[i])] = i;
    for (std::size_t i = 0; i < ids.size(); ++i) last_[i] = last_[*first_.find(ids[i])];
  }

  /// The first record with `id`, or nothing.
  std::optional<std::size_t> first_record(std::uint64_t id) const {
    const auto at = first_.find(id);
    if (!at) return std::nullopt;
    return static_cast<std::size_t>(*at);
  }
  /// The last record with `id`, or nothing.
  std::optional<std::size_t> last_record(std::uint64_t id) const {
    const auto at = first_record(id);
    if (!at || last_.empty()) return at;
    return last_[*at];
  }
  /// The last record with the id of record `record`; record < records().
  std::size_t last_of_record(std::size_t record) const {
    return last_.empty() ? record : last_[record];
  }
  void prefetch(std::uint64_t id) const { first_.prefetch(id); }
  /// The number of records indexed, repeated ids included.
  std::size_t records() const { return records_; }
  /// The number of distinct ids.
  std::size_t size() const { return first_.size(); }

 private:
  IdTable first_;
  std::vector<std::size_t> last_;  // empty when no id repeats
  std::size_t records_ = 0;
};

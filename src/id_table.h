// The index of a node list's records by id: a hash table from node ids
// (unsigned 64-bit) to record numbers, with open addressing and linear
// probing, that answers in constant time the lookups a scan of the node
// list from the front (or from the back) would answer.
//
// A slot keeps no id. It holds a record's number and a tag, the high bits of
// the id's hash, and a lookup whose tag matches confirms the id against the
// record's id in the node list. Below 2^32 records a slot is 8 bytes, a
// 32-bit record and the hash's high 32 bits; above, 16 bytes, a 64-bit
// record and the whole hash, which stands for the id itself (the hash is a
// bijection of the 64-bit numbers) and needs no confirmation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Record numbers by id for the records whose ids are `ids`, in slots of
/// two `Word`s (std::uint32_t for fewer than 2^32 records, else
/// std::uint64_t). Sized once for all the records, at a load of at most one
/// half. It refers to the ids, which must outlive it.
template <class Word>
class IdTable {
 public:
  IdTable() = default;
  explicit IdTable(std::span<const std::uint64_t> ids)
      : ids_(ids), slots_(capacity_for(ids.size())), mask_(slots_.size() - 1) {}

  /// Enters record `record` (< ids.size()) for its id unless the id is
  /// present; keeps the earlier record.
  void insert_first(std::size_t record) {
    const std::uint64_t id = ids_[record];
    const std::uint64_t h = hash(id);
    const Word tag = tag_of(h);
    std::size_t at = h & mask_;
    for (; slots_[at].record_plus_one != 0; at = (at + 1) & mask_) {
      if (is_hit(slots_[at], tag, id)) return;
    }
    slots_[at] = Slot{tag, static_cast<Word>(record + 1)};
    ++size_;
  }

  /// The record entered for `id`, or nothing.
  std::optional<std::size_t> find(std::uint64_t id) const {
    return first_on_probe(id, [&](const Slot& slot, Word tag) { return is_hit(slot, tag, id); });
  }
  /// The first record on the probe sequence of `id` whose tag is the id's,
  /// unconfirmed: nothing means that no record has the id; a record, that
  /// it has the id unless another id shares the tag and its probe sequence
  /// (then find() answers). Reads the table only, not the ids.
  std::optional<std::size_t> find_by_tag(std::uint64_t id) const {
    return first_on_probe(id, [](const Slot& slot, Word tag) { return slot.tag == tag; });
  }
  /// The number of distinct ids entered.
  std::size_t size() const { return size_; }
  /// Asks the processor to start loading the slot where a lookup or an
  /// insertion of `id` begins; a hint that changes no result. (Inlined
  /// always: GCC takes a function that only prefetches for one without
  /// effects, and leaves out a call to it that it did not inline early.)
  [[gnu::always_inline]] void prefetch(std::uint64_t id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash(id) & mask_]);
  }

 private:
  static constexpr bool kWholeHash = sizeof(Word) == sizeof(std::uint64_t);

  struct Slot {
    Word tag = 0;
    Word record_plus_one = 0;  // 0 marks a free slot
  };

  static std::uint64_t hash(std::uint64_t x) {  // splitmix64's finaliser, a bijection
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  }

  // The record of the first slot on the probe sequence of `id` that
  // `matches` (slot, the id's tag), or nothing at the first empty slot.
  template <class Matches>
  std::optional<std::size_t> first_on_probe(std::uint64_t id, Matches matches) const {
    if (size_ == 0) return std::nullopt;
    const std::uint64_t h = hash(id);
    const Word tag = tag_of(h);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.record_plus_one == 0) return std::nullopt;
      if (matches(slot, tag)) return std::size_t(slot.record_plus_one - 1);
    }
  }

  // The slot is chosen by the hash's low bits, so the high ones tell apart
  // most of the ids that meet on a probe sequence.
  static Word tag_of(std::uint64_t h) { return static_cast<Word>(h >> (64 - 8 * sizeof(Word))); }

  bool is_hit(const Slot& slot, Word tag, std::uint64_t id) const {
    if (slot.tag != tag) return false;
    return kWholeHash || ids_[slot.record_plus_one - 1] == id;
  }

  static std::size_t capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
  }

  std::span<const std::uint64_t> ids_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

/// The records of a node list by id: the first record of each id (the one a
/// scan from the front meets, which the check follows) and the last (whose
/// place the picture gives to every record of the id). One table serves
/// both; a second array, one entry a record, exists only when ids repeat.
/// It refers to the ids, which must outlive it (moving the vector that
/// holds them leaves them in place).
class RecordIndex {
 public:
  RecordIndex() = default;
  /// Indexes the records whose ids are `ids`, in file order.
  explicit RecordIndex(std::span<const std::uint64_t> ids)
      : RecordIndex(ids, ids.size() < std::size_t{UINT32_MAX}) {}
  /// The same, with slots of 32-bit records only when `narrow` (which
  /// needs fewer than 2^32 - 1 records); for tests of the wide slots.
  RecordIndex(std::span<const std::uint64_t> ids, bool narrow) : records_(ids.size()) {
    if (narrow) {
      narrow_ = IdTable<std::uint32_t>(ids);
      build(narrow_, ids);
    } else {
      wide_ = IdTable<std::uint64_t>(ids);
      build(wide_, ids);
    }
  }

  /// The first record with `id`, or nothing.
  std::optional<std::size_t> first_record(std::uint64_t id) const {
    return wide_.size() != 0 ? wide_.find(id) : narrow_.find(id);
  }
  /// The first record with `id` as IdTable::find_by_tag gives it: it reads
  /// no id, so a caller can load the record's id while it does other work,
  /// and then compare it to `id` (asking first_record when they differ).
  std::optional<std::size_t> likely_first_record(std::uint64_t id) const {
    return wide_.size() != 0 ? wide_.find_by_tag(id) : narrow_.find_by_tag(id);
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
  [[gnu::always_inline]] void prefetch(std::uint64_t id) const {  // see IdTable::prefetch
    if (wide_.size() != 0) {
      wide_.prefetch(id);
    } else {
      narrow_.prefetch(id);
    }
  }
  /// The number of records indexed, repeated ids included.
  std::size_t records() const { return records_; }
  /// The number of distinct ids.
  std::size_t size() const { return wide_.size() + narrow_.size(); }

 private:
  template <class Table>
  void build(Table& first, std::span<const std::uint64_t> ids) {
    // The slots are read in no order; loading the slot of an id some steps
    // ahead hides most of the wait for memory.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i + kAhead < ids.size()) first.prefetch(ids[i + kAhead]);
      first.insert_first(i);
    }
    if (first.size() == ids.size()) return;
    // last_[r]: the last record with the id of record r, found through the
    // id's first record.
    last_.assign(ids.size(), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) last_[*first.find(ids[i])] = i;
    for (std::size_t i = 0; i < ids.size(); ++i) last_[i] = last_[*first.find(ids[i])];
  }

  IdTable<std::uint32_t> narrow_;  // the one in use below 2^32 - 1 records
  IdTable<std::uint64_t> wide_;    // the one in use above; empty otherwise
  std::vector<std::size_t> last_;  // empty when no id repeats
  std::size_t records_ = 0;
};

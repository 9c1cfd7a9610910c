// What is remembered of the parts of shapes of one kind (discs, or the
// glyphs of labels), by the part's number in its shape and by its ink's
// number: how each was last judged, or last painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// The labels at one place on a crowded ring differ in their last digits,
/// and the same digit comes back to the same place every few labels: it
/// finds what was found of it then, not only what was found of the digit
/// just before. Each part number has a slot for each of kInkSlots inks (ten
/// digits and a disc take eleven); a Part names its ink and place, so that
/// one of another ink that shares its slot is told apart.
template <typename Part>
class PartMemory {
 public:
  static constexpr std::size_t kInkSlots = 16;
  Part& at(std::int32_t part, int ink) {
    const std::size_t i = std::size_t(part) * kInkSlots + std::size_t(ink) % kInkSlots;
    if (i >= parts_.size()) parts_.resize((std::size_t(part) + 1) * kInkSlots);
    return parts_[i];
  }
  void clear() { parts_.clear(); }

 private:
  std::vector<Part> parts_;
};

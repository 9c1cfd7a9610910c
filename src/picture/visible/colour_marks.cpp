/*
 * Keeps one plane of bits for each distinct colour and a blank one for the rest, and feeds runs to
 * painted in pieces that fit its 64-bit words.
 */
#include "picture/visible/colour_marks.h"

#include <algorithm>

#include "picture/visible/word_bits.h"

ColourMarks::ColourMarks(std::span<const OpaqueColour> colours) {
  for (const OpaqueColour& colour : colours) {
    if (count_ == kMostColours) break;
    // slot_of gives count_ for a colour not held yet, so a repeated colour takes no second slot.
    if (slot_of(colour) == int(count_)) colours_[count_++] = colour;
  }
  bits_.assign((count_ + 1) * std::size_t(kCanvasHeight) * kRowWords, 0);
}

int ColourMarks::slot_of(OpaqueColour colour) const {
  for (std::size_t k = 0; k < count_; ++k) {
    if (colours_[k] == colour) return int(k);
  }
  return int(count_);
}

void ColourMarks::painted_run(int slot, std::int32_t y, std::int32_t x, std::int32_t len,
                              bool opaque) {
  for (std::int32_t at = x; at < x + len; at += 64) {
    const std::int32_t n = std::min(64, x + len - at);
    const std::uint64_t bits = low_bits(n);
    painted(slot, y, at, bits, opaque ? bits : 0);
  }
}

#include "picture/visible/colour_marks.h"

#include <algorithm>

#include "picture/visible/word_bits.h"

namespace {

bool same_channels(const Colour& a, const Colour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

ColourMarks::ColourMarks(std::span<const Colour> colours)
    : count_(std::min(colours.size(), kMostColours)),
      bits_((count_ + 1) * std::size_t(kCanvasHeight) * kRowWords, 0) {
  for (std::size_t k = 0; k < count_; ++k) {
    colours_[k] = colours[k];
    first_alike_[k] = k;
    for (std::size_t j = 0; j < k; ++j) {
      if (same_channels(colours_[j], colours_[k])) {
        first_alike_[k] = j;
        break;
      }
    }
  }
}

int ColourMarks::slot_of(Colour colour) const {
  for (std::size_t k = 0; k < count_; ++k) {
    if (same_channels(colours_[k], colour)) return int(first_alike_[k]);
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

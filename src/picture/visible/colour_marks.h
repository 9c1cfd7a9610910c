// Which canvas pixels hold exactly one of a few colours, one bit a pixel a
// colour. Blending a colour onto a pixel that holds it already changes
// nothing, at any level, and neither does painting it opaque; painting
// passes such pixels over.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"

class ColourMarks {
 public:
  static constexpr std::size_t kMostColours = 3;

  /// Marks for the first kMostColours distinct colours of `colours`, with no
  /// pixel marked yet: painting marks what it paints opaque.
  explicit ColourMarks(std::span<const OpaqueColour> colours);

  /// The slot of a colour. A colour not among those marked gets a slot of
  /// its own that marks no pixel, so that nothing is passed over for it.
  int slot_of(OpaqueColour colour) const;

  /// Bit i is set when pixel x + i of row y holds the colour of `slot`;
  /// x runs from -63 to kCanvasWidth - 1, and bits for pixels off the canvas
  /// are clear. A clear bit tells nothing: the pixel may hold the colour.
  std::uint64_t holding(int slot, std::int32_t y, std::int32_t x) const {
    const std::uint64_t* words = row(slot, y);
    const auto at = std::size_t(x + 64);
    const unsigned shift = at % 64;
    // The second word's bits move in by 64 - shift, in two steps so that a
    // shift of 0 moves none in.
    return (words[at / 64] >> shift) | ((words[at / 64 + 1] << 1) << (63 - shift));
  }

  /// Records that pixels x + i of row y were painted with the colour of
  /// `slot`: the set bits of `written` were painted opaque and now hold
  /// it; those of `changed` (which holds `written`) may have changed and no
  /// longer hold any other colour. A blend short of opaque never makes a
  /// pixel hold the colour blended. Bits stand for pixels on the canvas only;
  /// x runs as for holding.
  void painted(int slot, std::int32_t y, std::int32_t x, std::uint64_t changed,
               std::uint64_t written) {
    const auto at = std::size_t(x + 64);
    const unsigned shift = at % 64;
    const std::size_t word = at / 64;
    for (std::size_t k = 0; k < count_; ++k) {
      std::uint64_t* words = row(int(k), y);
      if (int(k) == slot) {
        words[word] |= written << shift;
        words[word + 1] |= (written >> 1) >> (63 - shift);
      } else {
        words[word] &= ~(changed << shift);
        words[word + 1] &= ~((changed >> 1) >> (63 - shift));
      }
    }
  }

  /// Pixel (x, y), on the canvas, may hold any colour now.
  void unknown(std::int32_t y, std::int32_t x) {
    for (std::size_t k = 0; k < count_; ++k) {
      row(int(k), y)[std::size_t(x + 64) / 64] &= ~(std::uint64_t{1} << (std::size_t(x + 64) % 64));
    }
  }

  /// painted for a run of pixels on the canvas, painted opaque or blended.
  void painted_run(int slot, std::int32_t y, std::int32_t x, std::int32_t len, bool opaque);

 private:
  // A row's bits stand for columns -64 to 895: a word of room on the left
  // and more than one on the right, so that any 64 pixels from column -63
  // to kCanvasWidth - 1 on lie in two words of it.
  static constexpr std::size_t kRowWords = 15;
  std::uint64_t* row(int slot, std::int32_t y) {
    return bits_.data() + (std::size_t(slot) * kCanvasHeight + std::size_t(y)) * kRowWords;
  }
  const std::uint64_t* row(int slot, std::int32_t y) const {
    return bits_.data() + (std::size_t(slot) * kCanvasHeight + std::size_t(y)) * kRowWords;
  }

  std::array<OpaqueColour, kMostColours> colours_{};  // distinct
  std::size_t count_ = 0;
  std::vector<std::uint64_t> bits_;  // count_ + 1 slots; the last, for other colours, stays clear
};

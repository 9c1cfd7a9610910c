// Which canvas pixels later painting covers opaquely, for painting only what
// stays visible: one bit a pixel, with a count of the covered pixels inside a
// watched region.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/visible/word_bits.h"

class CoverageMask {
 public:
  /// A mask with no pixel covered and an empty watched region.
  CoverageMask();

  /// True when every pixel of the run is covered. Runs are within the canvas.
  bool covered(std::int32_t y, std::int32_t x, std::int32_t len) const {
    return all_set(row(y), x, x + len);
  }

  /// Rows are also grouped in bands of kBand rows, aligned to the canvas's
  /// top; a column of a band is full when all its pixels are covered (rows
  /// below the canvas count as covered).
  static constexpr std::int32_t kBand = 8;
  /// Starts keeping the bands' state, from the pixels covered so far on;
  /// until then band_full must not be asked.
  void track_bands();
  /// True when columns x0 to x1 - 1 of the band holding row `y` are full.
  bool band_full(std::int32_t y, std::int32_t x0, std::int32_t x1) const {
    return all_set(band_row(y / kBand), x0, x1);
  }

  /// The pixels of row y from column x (which may lie off the canvas) on,
  /// as bits: bit i is set when pixel x + i is covered or off the canvas.
  std::uint64_t bits_at(std::int32_t y, std::int32_t x) const {
    if (x < 0 || x >= kCanvasWidth) return bits_at_edge(y, x);
    const std::uint64_t* words = row(y);
    const std::int32_t word = x / 64;
    const auto shift = unsigned(x % 64);
    // The next word's bits move in by 64 - shift, in two steps so that a
    // shift of 0 moves none in. Past a row's last word lies the next row's
    // first (or, after the last row, a spare word): what comes in from it
    // lies past the right edge, and is set below.
    std::uint64_t bits = (words[word] >> shift) | ((words[word + 1] << 1) << (63 - shift));
    // Columns past the right edge read as covered.
    if (const std::int32_t inside = kCanvasWidth - x; inside < 64) {
      bits |= ~low_bits(inside);
    }
    return bits;
  }
  /// Marks the pixels x + i of row y for the set bits i of `bits` as
  /// covered; those off the canvas are passed over.
  void cover_bits(std::int32_t y, std::int32_t x, std::uint64_t bits) {
    // The usual case: wholly on the canvas, with no count or bands to keep
    // up, so the bits go straight in.
    if (x >= 0 && x <= kCanvasWidth - 64 && !tracking_bands_ &&
        watch_first_[std::size_t(y)] >= watch_last_[std::size_t(y)]) {
      set_bits(y, x, bits);
      return;
    }
    cover_bits_elsewhere(y, x, bits);
  }

  /// Marks the pixels of the run as covered.
  void cover(std::int32_t y, std::int32_t x, std::int32_t len);

  /// The words of row y, 64 columns each: bit i of word w is set when pixel
  /// 64 * w + i is covered (never past the canvas's right edge).
  const std::uint64_t* row_words(std::int32_t y) const { return row(y); }
  /// Marks the pixels of row y in word `word` for the set bits of `bits` as
  /// covered; bits past the canvas's right edge must be clear.
  void cover_word(std::int32_t y, std::int32_t word, std::uint64_t bits);

  /// Watches the pixels whose centres lie within `radius` pixels of the point
  /// (cx, cy) (canvas coordinates, pixel (x, y) centred on (x + 0.5, y + 0.5)),
  /// clipped to the canvas. Pixels covered before and after count alike.
  void watch_disc(double cx, double cy, double radius);
  /// True when every watched pixel is covered.
  bool watched_all_covered() const { return watched_covered_ == watched_total_; }

 private:
  // True when bits x0 to x1 - 1 (x0 < x1) of a row of words, such as
  // row_words gives, are all set.
  static bool all_set(const std::uint64_t* words, std::int32_t x0, std::int32_t x1) {
    const std::int32_t first = x0 / 64;
    if (first == (x1 - 1) / 64) {  // the usual case: a short run within one word
      const std::uint64_t want = bits_between(x0 - first * 64, x1 - first * 64);
      return (words[first] & want) == want;
    }
    return all_set_across_words(words, x0, x1);
  }
  static constexpr std::int32_t kWords = (kCanvasWidth + 63) / 64;  // per row

  std::uint64_t* row(std::int32_t y) { return bits_.data() + std::size_t(y) * kWords; }
  const std::uint64_t* row(std::int32_t y) const { return bits_.data() + std::size_t(y) * kWords; }
  std::int64_t count(std::int32_t y, std::int32_t x0, std::int32_t x1) const;
  std::uint64_t bits_at_edge(std::int32_t y, std::int32_t x) const;
  void cover_bits_elsewhere(std::int32_t y, std::int32_t x, std::uint64_t bits);
  // Sets the bits for pixels x + i of row y, x on the canvas; bits past its
  // right edge must be clear.
  void set_bits(std::int32_t y, std::int32_t x, std::uint64_t bits) {
    std::uint64_t* words = row(y);
    const std::int32_t word = x / 64;
    const std::int32_t shift = x % 64;
    words[word] |= bits << shift;
    if (shift != 0 && word + 1 < kWords) words[word + 1] |= bits >> (64 - shift);
  }
  static bool all_set_across_words(const std::uint64_t* words, std::int32_t x0, std::int32_t x1);

  static constexpr std::int32_t kBands = (kCanvasHeight + kBand - 1) / kBand;
  std::uint64_t* band_row(std::int32_t b) { return bands_.data() + std::size_t(b) * kWords; }
  const std::uint64_t* band_row(std::int32_t b) const {
    return bands_.data() + std::size_t(b) * kWords;
  }
  // Recomputes one word of a band's full columns from its rows.
  void update_band_word(std::int32_t band, std::int32_t word);

  std::vector<std::uint64_t> bits_;
  std::vector<std::uint64_t> bands_;  // one bit a column of a band: full
  bool tracking_bands_ = false;
  // The watched columns of each row, half-open; empty when first >= last.
  std::vector<std::int32_t> watch_first_;
  std::vector<std::int32_t> watch_last_;
  std::int64_t watched_total_ = 0;
  std::int64_t watched_covered_ = 0;
};

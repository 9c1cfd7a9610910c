/*
 * Marks canvas pixels as covered and keeps two derived results in step with them: the count of
 * covered pixels in the watched disc, and the band words that tell which columns are full.
 * Covering goes through cover_word, which updates both, except where neither is in use and the
 * bits are set directly. track_bands and watch_disc may come after covering has begun, as each
 * first takes stock of the pixels already marked.
 */
#include "picture/visible/coverage_mask.h"

#include <algorithm>
#include <bit>
#include <cmath>

CoverageMask::CoverageMask()
    : bits_(std::size_t(kCanvasHeight) * kWords + 1, 0),  // a spare word for bits_at
      bands_(std::size_t(kBands) * kWords, 0),
      watch_first_(std::size_t(kCanvasHeight), 0),
      watch_last_(std::size_t(kCanvasHeight), 0) {}

// Checks the run word by word: columns 60 to 69 become bits 60 to 63 of word 0, then bits 0 to 5
// of word 1.
bool CoverageMask::all_set_across_words(const std::uint64_t* words, std::int32_t x0,
                                        std::int32_t x1) {
  for (std::int32_t at = x0; at < x1;) {
    const std::int32_t word = at / 64;
    const std::int32_t stop = std::min(x1, (word + 1) * 64);
    const std::uint64_t want = bits_between(at - word * 64, stop - word * 64);
    if ((words[word] & want) != want) return false;
    at = stop;
  }
  return true;
}

std::int64_t CoverageMask::count(std::int32_t y, std::int32_t x0, std::int32_t x1) const {
  const std::uint64_t* words = row(y);
  std::int64_t n = 0;
  for (std::int32_t at = x0; at < x1;) {
    const std::int32_t word = at / 64;
    const std::int32_t stop = std::min(x1, (word + 1) * 64);
    n += std::popcount(words[word] & bits_between(at - word * 64, stop - word * 64));
    at = stop;
  }
  return n;
}

void CoverageMask::cover(std::int32_t y, std::int32_t x, std::int32_t len) {
  const std::int32_t end = x + len;
  for (std::int32_t word = x / 64; word <= (end - 1) / 64; ++word) {
    const std::int32_t base = word * 64;
    cover_word(y, word, bits_between(std::max(x, base) - base, std::min(end, base + 64) - base));
  }
}

void CoverageMask::cover_word(std::int32_t y, std::int32_t word, std::uint64_t bits) {
  // Only the bits newly set count and change the bands.
  std::uint64_t& words = row(y)[word];
  // A pixel counted twice would push watched_covered_ off the true number, and watched_all_covered
  // compares it with the total for equality.
  const std::uint64_t added = bits & ~words;
  if (added == 0) return;
  words |= added;
  const std::int32_t base = word * 64;
  const std::int32_t w0 = std::max(watch_first_[std::size_t(y)], base);
  const std::int32_t w1 = std::min(watch_last_[std::size_t(y)], base + 64);
  if (w0 < w1) watched_covered_ += std::popcount(added & bits_between(w0 - base, w1 - base));
  // Comes after the bits are stored, because the band word is worked out again from the rows.
  if (tracking_bands_) update_band_word(y / kBand, word);
}

std::uint64_t CoverageMask::bits_at_edge(std::int32_t y, std::int32_t x) const {
  std::uint64_t bits = 0;
  for (std::int32_t i = 0; i < 64; ++i) {
    const std::int64_t column = std::int64_t{x} + i;
    // Tested first, so that a column off the canvas is never looked up in the row.
    const bool off = column < 0 || column >= kCanvasWidth;
    if (off || ((row(y)[column / 64] >> (column % 64)) & 1) != 0) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

void CoverageMask::cover_bits_elsewhere(std::int32_t y, std::int32_t x, std::uint64_t bits) {
  // Cut the bits to the canvas's columns.
  if (x < 0) {
    // At x = -3 bits 0 to 2 fall off and bit 3 becomes column 0. A shift of 64 or more is
    // undefined, hence the separate case.
    bits = x <= -64 ? 0 : bits >> -x;
    x = 0;
  }
  if (x >= kCanvasWidth) return;
  if (const std::int32_t inside = kCanvasWidth - x; inside < 64) bits &= bits_between(0, inside);
  if (bits == 0) return;
  const bool watched = watch_first_[std::size_t(y)] < watch_last_[std::size_t(y)];
  if (!watched && !tracking_bands_) {  // nothing else to keep up: set the bits directly
    set_bits(y, x, bits);
    return;
  }
  while (bits != 0) {
    const std::int32_t bit = std::countr_zero(bits);
    // Hands over one run of set bits a turn: 1101 in binary gives pixel 0, then pixels 2 and 3.
    const std::int32_t length = std::countr_one(bits >> bit);
    cover(y, x + bit, length);
    bits &= ~bits_between(bit, bit + length);
  }
}

void CoverageMask::track_bands() {
  tracking_bands_ = true;
  for (std::int32_t band = 0; band < kBands; ++band) {
    for (std::int32_t word = 0; word < kWords; ++word) update_band_word(band, word);
  }
}

void CoverageMask::update_band_word(std::int32_t band, std::int32_t word) {
  const std::int32_t top = band * kBand;
  const std::int32_t bottom = std::min(top + kBand, kCanvasHeight);
  std::uint64_t all = ~std::uint64_t{0};
  // A last band cut short by the canvas's bottom edge has fewer rows to clear bits, so the rows it
  // lacks count as covered.
  for (std::int32_t r = top; r < bottom; ++r) all &= row(r)[word];
  band_row(band)[word] = all;
}

void CoverageMask::watch_disc(double cx, double cy, double radius) {
  watched_total_ = 0;
  watched_covered_ = 0;
  for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
    const double dy = y + 0.5 - cy;
    std::int32_t first = 0;
    std::int32_t last = 0;
    if (std::fabs(dy) <= radius) {
      const double half = std::sqrt(radius * radius - dy * dy);
      // Columns x with |x + 0.5 - cx| <= half.
      first = std::int32_t(std::clamp(std::ceil(cx - half - 0.5), 0.0, double(kCanvasWidth)));
      // With cx = 10 and half = 2, first is 8 and last is 12: the centres 8.5 to 11.5 lie inside.
      last = std::int32_t(std::clamp(std::floor(cx + half - 0.5) + 1, 0.0, double(kCanvasWidth)));
      if (first >= last) first = last = 0;
    }
    watch_first_[std::size_t(y)] = first;
    watch_last_[std::size_t(y)] = last;
    watched_total_ += last - first;
    if (first < last) watched_covered_ += count(y, first, last);
  }
}

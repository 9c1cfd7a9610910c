/*
 * Keeps one bit per canvas pixel, packed in 64-bit words row by row, to record which pixels have
 * been covered. Spans enter through cover, which sets bits and keeps two summaries in step: a
 * running count of covered pixels inside a watched disc, and, once track_tiles has run, one bit
 * per tile that is completely covered. Spans are half-open and are not clipped to the canvas here,
 * so callers must pass coordinates inside it.
 */
#include "picture/coverage_mask.h"

#include <algorithm>
#include <bit>
#include <cmath>

CoverageMask::CoverageMask()
    : bits_(std::size_t(kCanvasHeight) * kWords, 0),
      tiles_(std::size_t(kTileRows) * kTileWords, 0),
      watch_first_(std::size_t(kCanvasHeight), 0),
      watch_last_(std::size_t(kCanvasHeight), 0) {}

bool CoverageMask::covered_across_words(std::int32_t y, std::int32_t x, std::int32_t len) const {
  const std::uint64_t* words = row(y);
  const std::int32_t end = x + len;
  for (std::int32_t at = x; at < end;) {
    // Each pass handles the part of the span in one word: x = 60, len = 10 checks bits 60 to 63 of
    // word 0, then bits 0 to 5 of word 1.
    const std::int32_t word = at / 64;
    const std::int32_t stop = std::min(end, (word + 1) * 64);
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
  const std::int32_t w0 = std::max(x, watch_first_[std::size_t(y)]);
  const std::int32_t w1 = std::min(end, watch_last_[std::size_t(y)]);
  // Must run before the bits are set, since only newly covered pixels may be added. Span [10, 20)
  // against watched [15, 30) with 2 pixels already set adds 5 - 2 = 3.
  if (w0 < w1) watched_covered_ += (w1 - w0) - count(y, w0, w1);
  std::uint64_t* words = row(y);
  // Using end - 1 keeps a span that stops exactly on a word boundary, such as [60, 64), in this
  // single-word path.
  if (const std::int32_t first = x / 64; first == (end - 1) / 64) {
    words[first] |= bits_between(x - first * 64, end - first * 64);
    if (tracking_tiles_) update_tiles(y, x, end);
    return;
  }
  for (std::int32_t at = x; at < end;) {
    const std::int32_t word = at / 64;
    const std::int32_t stop = std::min(end, (word + 1) * 64);
    words[word] |= bits_between(at - word * 64, stop - word * 64);
    at = stop;
  }
  if (tracking_tiles_) update_tiles(y, x, end);
}

void CoverageMask::track_tiles() {
  tracking_tiles_ = true;
  // One call per tile row is enough, because update_tiles tests every row of the tile; this picks
  // up spans covered before tracking began.
  for (std::int32_t y = 0; y < kCanvasHeight; y += kTile) update_tiles(y, 0, kCanvasWidth);
}

void CoverageMask::update_tiles(std::int32_t y, std::int32_t x0, std::int32_t x1) {
  const std::int32_t tile_y = y / kTile;
  const std::int32_t top = tile_y * kTile;
  const std::int32_t bottom = std::min(top + kTile, kCanvasHeight);
  std::uint64_t* tiles = tile_row(tile_y);
  for (std::int32_t t = x0 / kTile; t <= (x1 - 1) / kTile; ++t) {
    // cover only ever sets bits, so a full tile stays full and needs no second scan.
    if ((tiles[t / 64] >> (t % 64)) & 1) continue;
    // A tile is one byte of each of its rows, since 64 is a multiple of 8.
    const std::int32_t word = t * kTile / 64;
    const std::int32_t shift = t * kTile % 64;
    // The last tile may stick out past the canvas; only its real columns are required, as bottom
    // does for rows.
    const std::int32_t width = std::min(kTile, kCanvasWidth - t * kTile);
    const std::uint64_t want = bits_between(shift, shift + width);
    bool full = true;
    for (std::int32_t r = top; r < bottom && full; ++r) full = (row(r)[word] & want) == want;
    if (full) tiles[t / 64] |= std::uint64_t{1} << (t % 64);
  }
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
      // The + 1 makes last exclusive: cx = 10 and half = 2 give first = 8 and last = 12. Clamping
      // before the cast keeps discs beyond the canvas in range.
      last = std::int32_t(std::clamp(std::floor(cx + half - 0.5) + 1, 0.0, double(kCanvasWidth)));
      if (first >= last) first = last = 0;
    }
    watch_first_[std::size_t(y)] = first;
    watch_last_[std::size_t(y)] = last;
    watched_total_ += last - first;
    // Pixels covered before the disc was set count too.
    if (first < last) watched_covered_ += count(y, first, last);
  }
}

#include "picture/visible/settled_parts.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

std::uint64_t first_bits(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

}  // namespace

void SettledParts::cluster(std::span<const PaintedPiece> pieces) {
  const std::size_t n = pieces.size();
  cluster_.resize(n);
  for (std::size_t i = 0; i < n; ++i) cluster_[i] = std::uint64_t{1} << i;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if ((cluster_[i] >> j) & 1 || !pieces[i].box.meets(pieces[j].box)) continue;
      const std::uint64_t joined = cluster_[i] | cluster_[j];
      for (std::uint64_t m = joined; m != 0; m &= m - 1)
        cluster_[std::size_t(std::countr_zero(m))] = joined;
    }
  }
}

std::uint64_t SettledParts::plan(std::span<const PaintedPiece> pieces) {
  settled_ = 0;
  tried_ = 0;
  log_.clear();
  if (pieces.size() > kMostPieces) {
    // Painted whole, and followed by nothing known.
    pieces_.clear();
    cluster_.clear();
    forget();
    return ~std::uint64_t{0};
  }
  pieces_.assign(pieces.begin(), pieces.end());
  cluster(pieces);
  std::uint64_t paint = first_bits(pieces.size());
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if ((seen >> i) & 1) continue;
    const std::uint64_t members = cluster_[i];
    seen |= members;
    bool repeated = true;
    for (std::uint64_t m = members; m != 0 && repeated; m &= m - 1) {
      const auto j = std::size_t(std::countr_zero(m));
      repeated = j < last_.size() && last_cluster_[j] == members && pieces[j].same(last_[j]);
    }
    if (!repeated) continue;
    if ((last_settled_ & members) == members) {
      settled_ |= members;
      paint &= ~members;
    } else {
      tried_ |= members;
    }
  }
  return paint;
}

void SettledParts::painted() {
  // Each pixel's first change holds what it held before the group: undone
  // from the last change back, the log leaves that in the pixel, to compare
  // with what the painting left, which is then put back.
  for (Change& c : log_) std::memcpy(c.after, c.rgb, 3);
  for (auto c = log_.rbegin(); c != log_.rend(); ++c) std::memcpy(c->rgb, c->before, 3);
  std::uint64_t changed = 0;
  for (const Change& c : log_) {
    if (std::memcmp(c.rgb, c.after, 3) != 0) changed |= std::uint64_t{1} << c.piece;
  }
  for (const Change& c : log_) std::memcpy(c.rgb, c.after, 3);
  std::uint64_t seen = 0;
  for (std::uint64_t m = tried_; m != 0; m &= m - 1) {
    const auto j = std::size_t(std::countr_zero(m));
    if ((seen >> j) & 1) continue;
    seen |= cluster_[j];
    if ((changed & cluster_[j]) == 0) settled_ |= cluster_[j];
  }
  last_.swap(pieces_);
  last_cluster_.swap(cluster_);
  last_settled_ = settled_;
  tried_ = 0;
  log_.clear();
}

void SettledParts::forget() {
  last_.clear();
  last_cluster_.clear();
  last_settled_ = 0;
}

#include "picture/visible/repeated_clusters.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

std::uint64_t first_bits(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// For each of `pieces`, the pieces its box meets and the pieces of its
// cluster: those reached through pieces that meet. Two pieces with the boxes
// they had in the group `before`, whose meets and clusters are
// `before_meets` and `before_clusters`, meet as they did then; only the
// others are compared, and when every piece meets the same pieces as then,
// the clusters are those of then.
void find_clusters(std::span<const PaintedPiece> pieces, std::span<const PaintedPiece> before,
                   std::span<const std::uint64_t> before_meets,
                   std::span<const std::uint64_t> before_clusters,
                   std::vector<std::uint64_t>& meets, std::vector<std::uint64_t>& clusters) {
  const std::size_t n = pieces.size();
  std::uint64_t kept = 0;
  for (std::size_t j = 0; j < n && j < before.size() && j < before_meets.size(); ++j) {
    if (pieces[j].box == before[j].box) kept |= std::uint64_t{1} << j;
  }
  std::uint64_t boxed = 0;  // pieces with a box that is not empty
  for (std::size_t j = 0; j < n; ++j) {
    if (!pieces[j].box.empty()) boxed |= std::uint64_t{1} << j;
  }
  meets.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t self = std::uint64_t{1} << i;
    std::uint64_t met = 0;
    std::uint64_t compare = boxed & ~self;
    if ((kept & self) != 0) {
      met = before_meets[i] & kept;
      compare &= ~kept;
    }
    if ((boxed & self) == 0) compare = 0;
    const PixelBox& a = pieces[i].box;
    for (; compare != 0; compare &= compare - 1) {
      const bool meet = a.meets(pieces[std::size_t(std::countr_zero(compare))].box);
      met |= (compare & -compare) * std::uint64_t{meet};
    }
    meets[i] = met;
  }
  if (before_clusters.size() == n &&
      std::equal(meets.begin(), meets.end(), before_meets.begin(), before_meets.end())) {
    clusters.assign(before_clusters.begin(), before_clusters.end());
    return;
  }
  clusters.resize(n);
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((done >> i) & 1) continue;
    std::uint64_t members = std::uint64_t{1} << i;
    for (std::uint64_t open = members; open != 0;) {
      const std::uint64_t reached = meets[std::size_t(std::countr_zero(open))] & ~members;
      open = (open & (open - 1)) | reached;
      members |= reached;
    }
    for (std::uint64_t m = members; m != 0; m &= m - 1) {
      clusters[std::size_t(std::countr_zero(m))] = members;
    }
    done |= members;
  }
}

}  // namespace

std::uint64_t RepeatedClusters::plan(std::vector<PaintedPiece>& group) {
  ended_.clear();
  const std::size_t n = group.size();
  pieces_.swap(group);
  if (n > kMostPieces) {
    // Painted whole, and followed by nothing known (see painted).
    end_all();
    cluster_.clear();
    meets_.clear();
    copies_.clear();
    clustered_ = false;
    return ~std::uint64_t{0};
  }
  const std::span<const PaintedPiece> pieces = pieces_;
  copies_.assign(n, 0);
  std::uint64_t paint = first_bits(n);
  // Clusters are found only where most pieces are the same as before (on
  // a crowded ring, all but the last digits); elsewhere few runs would go
  // on, and finding them costs more than it spares.
  clustered_ = false;
  std::uint64_t same = 0;  // pieces the same as before, by bit
  for (std::size_t j = 0; j < n && j < last_.size(); ++j) {
    same |= std::uint64_t{pieces[j].same(last_[j])} << j;
  }
  std::uint64_t continued = 0;  // pieces of the group before whose runs go on
  if (same != 0 && 2 * std::size_t(std::popcount(same)) >= n) {
    if (!last_clustered_) find_clusters(last_, {}, {}, {}, last_meets_, last_cluster_);
    find_clusters(pieces, last_, last_meets_, last_cluster_, meets_, cluster_);
    clustered_ = true;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if ((seen >> i) & 1) continue;
      const std::uint64_t members = cluster_[i];
      seen |= members;
      // Its pieces are the same as before, and so was their cluster.
      if ((members & ~same) != 0 || last_cluster_[i] != members) continue;
      paint &= ~members;
      continued |= members;
      const std::size_t copies = last_copies_[i] + 1;
      for (std::uint64_t m = members; m != 0; m &= m - 1) {
        copies_[std::size_t(std::countr_zero(m))] = copies;
      }
    }
  }
  std::uint64_t seen = 0;
  for (std::size_t j = 0; j < last_.size(); ++j) {
    if ((seen >> j) & 1 || last_copies_[j] == 0) continue;
    seen |= last_cluster_[j];
    if ((continued & last_cluster_[j]) == 0)
      ended_.push_back(Run{last_cluster_[j], last_copies_[j]});
  }
  return paint;
}

void RepeatedClusters::painted() {
  last_.swap(pieces_);
  last_cluster_.swap(cluster_);
  last_meets_.swap(meets_);
  last_copies_.swap(copies_);
  last_clustered_ = clustered_;
  if (last_.size() > kMostPieces) forget();
}

void RepeatedClusters::end_all() {
  ended_.clear();
  std::uint64_t seen = 0;
  for (std::size_t j = 0; j < last_.size(); ++j) {
    if ((seen >> j) & 1 || last_copies_[j] == 0) continue;
    seen |= last_cluster_[j];
    ended_.push_back(Run{last_cluster_[j], last_copies_[j]});
  }
}

void RepeatedClusters::forget() {
  last_.clear();
  last_cluster_.clear();
  last_meets_.clear();
  last_copies_.clear();
  last_clustered_ = false;
}

std::span<std::uint8_t* const> ChangeLog::changed() {
  // Each pixel's first change holds what it held before: undone from the
  // last change back, the log leaves that in the pixel, to compare with what
  // the painting left, which is then put back.
  for (Change& c : log_) std::memcpy(c.after, c.rgb, 3);
  for (auto c = log_.rbegin(); c != log_.rend(); ++c) std::memcpy(c->rgb, c->before, 3);
  changed_.clear();
  for (const Change& c : log_) {
    if (std::memcmp(c.rgb, c.after, 3) != 0) changed_.push_back(c.rgb);
  }
  for (const Change& c : log_) std::memcpy(c.rgb, c.after, 3);
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  return changed_;
}

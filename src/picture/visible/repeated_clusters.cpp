#include "picture/visible/repeated_clusters.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

std::uint64_t first_bits(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

}  // namespace

// For each piece of `group`, the pieces its box meets and the pieces of its
// cluster: those reached through pieces that meet. Two pieces with the boxes
// they had in the group `before` (if any, with its clusters found) meet as
// they did then; only the others are compared, and when every piece meets
// the same pieces as then, the clusters are those of then.
void RepeatedClusters::find_clusters(Group& group, const Group* before) {
  const std::span<const PaintedPiece> pieces = group.pieces;
  const std::size_t n = pieces.size();
  std::uint64_t kept = 0;
  std::uint64_t boxed = 0;  // pieces with a box that is not empty
  const std::size_t before_n = before != nullptr ? before->pieces.size() : 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t bit = std::uint64_t{1} << j;
    if (j < before_n && pieces[j].box == before->pieces[j].box) kept |= bit;
    if (!pieces[j].box.empty()) boxed |= bit;
  }
  group.clustered = true;
  if (before_n == n) {
    // Most often, the pieces with other boxes meet nothing, as those they
    // stand for did not: every piece meets what it met, and the clusters
    // are as before.
    bool alone = true;
    for (std::uint64_t other = ~kept & first_bits(n); other != 0 && alone; other &= other - 1) {
      const auto j = std::size_t(std::countr_zero(other));
      alone = before->meets[j] == 0;
      for (std::uint64_t m = boxed & ~(std::uint64_t{1} << j); m != 0 && alone; m &= m - 1) {
        alone = !pieces[j].box.meets(pieces[std::size_t(std::countr_zero(m))].box);
      }
    }
    if (alone) {
      std::copy_n(before->meets.begin(), n, group.meets.begin());
      std::copy_n(before->cluster.begin(), n, group.cluster.begin());
      return;
    }
  }
  bool as_before = before_n == n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t self = std::uint64_t{1} << i;
    std::uint64_t met = 0;
    std::uint64_t compare = (boxed & self) != 0 ? boxed & ~self : 0;
    if ((kept & self) != 0) {
      met = before->meets[i] & kept;
      compare &= ~kept;
    }
    const PixelBox& a = pieces[i].box;
    for (; compare != 0; compare &= compare - 1) {
      const bool meet = a.meets(pieces[std::size_t(std::countr_zero(compare))].box);
      met |= (compare & -compare) * std::uint64_t{meet};
    }
    group.meets[i] = met;
    as_before = as_before && met == before->meets[i];
  }
  if (as_before) {
    std::copy_n(before->cluster.begin(), n, group.cluster.begin());
    return;
  }
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((done >> i) & 1) continue;
    std::uint64_t members = std::uint64_t{1} << i;
    for (std::uint64_t open = members; open != 0;) {
      const std::uint64_t reached = group.meets[std::size_t(std::countr_zero(open))] & ~members;
      open = (open & (open - 1)) | reached;
      members |= reached;
    }
    for (std::uint64_t m = members; m != 0; m &= m - 1) {
      group.cluster[std::size_t(std::countr_zero(m))] = members;
    }
    done |= members;
  }
}

std::uint64_t RepeatedClusters::plan(std::vector<PaintedPiece>& pieces) {
  ended_.clear();
  Group& group = next();
  Group& before = last();
  group.pieces.swap(pieces);
  group.clustered = false;
  const std::size_t n = group.pieces.size();
  if (n > kMostPieces) {
    // Painted whole, and followed by nothing known (see painted).
    end_all();
    return ~std::uint64_t{0};
  }
  std::fill_n(group.copies.begin(), n, 0);
  std::uint64_t paint = first_bits(n);
  // Clusters are found only where most pieces are the same as before (on
  // a crowded ring, all but the last digits); elsewhere few runs would go
  // on, and finding them costs more than it spares.
  const std::size_t before_n = before.pieces.size();
  std::uint64_t same = 0;  // pieces the same as before, by bit
  for (std::size_t j = 0; j < n && j < before_n; ++j) {
    same |= std::uint64_t{group.pieces[j].same(before.pieces[j])} << j;
  }
  std::uint64_t continued = 0;  // pieces of the group before whose runs go on
  if (same != 0 && 2 * std::size_t(std::popcount(same)) >= n) {
    if (!before.clustered) find_clusters(before, nullptr);
    find_clusters(group, &before);
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if ((seen >> i) & 1) continue;
      const std::uint64_t members = group.cluster[i];
      seen |= members;
      // Its pieces are the same as before, and so was their cluster.
      if ((members & ~same) != 0 || before.cluster[i] != members) continue;
      paint &= ~members;
      continued |= members;
      const std::size_t copies = before.copies[i] + 1;
      for (std::uint64_t m = members; m != 0; m &= m - 1) {
        group.copies[std::size_t(std::countr_zero(m))] = copies;
      }
    }
  }
  end_runs_but(continued);
  return paint;
}

void RepeatedClusters::painted() {
  last_ = 1 - last_;
  if (last().pieces.size() > kMostPieces) forget();
}

void RepeatedClusters::end_all() {
  ended_.clear();
  end_runs_but(0);
}

// Adds to ended() the runs of the group before but those of the clusters
// of `continued`.
void RepeatedClusters::end_runs_but(std::uint64_t continued) {
  const Group& before = last();
  std::uint64_t seen = 0;
  for (std::size_t j = 0; j < before.pieces.size(); ++j) {
    if ((seen >> j) & 1 || before.copies[j] == 0) continue;
    seen |= before.cluster[j];
    if ((continued & before.cluster[j]) == 0) {
      ended_.push_back(Run{before.cluster[j], before.copies[j]});
    }
  }
}

void RepeatedClusters::forget() {
  last().pieces.clear();
  last().clustered = false;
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

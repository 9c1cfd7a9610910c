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
// the same pieces as then, the clusters are those of then. The pieces of
// `same` are the same as before, and so are their boxes.
void RepeatedClusters::find_clusters(Group& group, const Group* before, std::uint64_t same) {
  const std::span<const PaintedPiece> pieces = group.pieces;
  const std::size_t n = pieces.size();
  const std::size_t before_n = before != nullptr ? before->pieces.size() : 0;
  std::uint64_t kept = same;
  std::uint64_t boxed = before != nullptr ? before->boxed & same : 0;  // pieces with a box
  for (std::uint64_t m = first_bits(n) & ~same; m != 0; m &= m - 1) {
    const auto j = std::size_t(std::countr_zero(m));
    const std::uint64_t bit = std::uint64_t{1} << j;
    if (j < before_n && pieces[j].box == before->pieces[j].box) kept |= bit;
    if (!pieces[j].box.empty()) boxed |= bit;
  }
  group.clustered = true;
  group.as_before = false;
  group.moved = ~kept & first_bits(n);
  group.boxed = boxed;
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
      group.as_before = true;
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
    const Pane& a = pieces[i].box;
    for (; compare != 0; compare &= compare - 1) {
      const bool meet = a.meets(pieces[std::size_t(std::countr_zero(compare))].box);
      met |= (compare & -compare) * std::uint64_t{meet};
    }
    group.meets[i] = met;
    as_before = as_before && met == before->meets[i];
  }
  if (as_before) {
    std::copy_n(before->cluster.begin(), n, group.cluster.begin());
    group.as_before = true;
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

bool RepeatedClusters::plan(std::span<const PaintedPiece> pieces) {
  recycle();
  const bool now = plan_runs(pieces);
  hand_out_ended();
  return now;
}

bool RepeatedClusters::plan_runs(std::span<const PaintedPiece> pieces) {
  Group& group = next();
  Group& before = last();
  group.pieces.assign(pieces.begin(), pieces.end());
  group.clustered = false;
  const std::size_t n = group.pieces.size();
  const std::size_t before_n = before.pieces.size();
  std::uint64_t alike = 0;  // pieces alike those before, by bit
  const std::size_t both_n = n <= kMostPieces ? std::min(n, before_n) : 0;
  for (std::size_t j = 0; j < both_n; ++j) {
    const PaintedPiece& piece = group.pieces[j];
    const bool is_alike = piece.alike(before.pieces[j]);
    alike |= std::uint64_t{is_alike} << j;
  }
  // Clusters are found only where most pieces are alike those before (on
  // a crowded ring, all but the last digits); elsewhere few runs would go
  // on, and finding them costs more than it spares.
  if (n > kMostPieces || alike == 0 || 2 * std::size_t(std::popcount(alike)) < n) {
    end_runs_of_last();
    group.runs = false;
    return true;
  }
  if (!before.clustered) find_clusters(before, nullptr, 0);
  find_clusters(group, &before, alike);
  ++serial_;
  const std::uint64_t all = first_bits(n);
  if (group.as_before && before.runs) {
    // Most often: the clusters are those of the group before, and so are
    // their runs, of which only those with pieces not the same as before
    // need a look, and those taking turns.
    std::copy_n(before.run.begin(), n, group.run.begin());
    group.run_count = before.run_count;
    group.runs = true;
    group.turning = before.turning;
    std::uint64_t looked = 0;
    for (std::uint64_t m = (all & ~alike) | before.turning; m != 0; m &= m - 1) {
      const auto j = std::size_t(std::countr_zero(m));
      if ((looked >> j) & 1) continue;
      Run& run = pool_[group.run[j]];
      const std::uint64_t members = run.members;
      looked |= members;
      if (!goes_on(run, group, members, alike, all)) {
        end(group.run[j]);
        set_run(group, members, start_run(group, members));
      }
      const bool turns = pool_[group.run[j]].clusters_ > 1;
      group.turning = turns ? group.turning | members : group.turning & ~members;
    }
    return false;
  }
  std::size_t went_on = 0;  // runs of the group before that go on
  group.run_count = 0;
  group.turning = 0;
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((seen >> i) & 1) continue;
    const std::uint64_t members = group.cluster[i];
    seen |= members;
    std::uint16_t r = before.runs && i < before_n ? before.run[i] : kNoRun;
    if (r != kNoRun) {
      Run& run = pool_[r];
      // A run of one cluster goes on with the same cluster without a look.
      const bool look = (members & ~alike) != 0 || run.clusters_ > 1;
      if (run.members != members || (look && !goes_on(run, group, members, alike, all))) {
        r = kNoRun;
      }
    }
    if (r == kNoRun) {
      r = start_run(group, members);
    } else {
      ++went_on;
    }
    pool_[r].serial = serial_;
    if (pool_[r].clusters_ > 1) group.turning |= members;
    ++group.run_count;
    set_run(group, members, r);
  }
  group.runs = true;
  if (before.runs && went_on < before.run_count) end_runs_of(before, serial_);
  return false;
}

namespace {

// The box that holds both; an empty box holds nothing.
Pane joined(const Pane& a, const Pane& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Pane{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
              std::max(a.y1, b.y1)};
}

// The box that holds the boxes of the pieces of `members`.
Pane box_of(std::span<const PaintedPiece> pieces, std::uint64_t members) {
  Pane box;
  for (std::uint64_t m = members; m != 0; m &= m - 1) {
    box = joined(box, pieces[std::size_t(std::countr_zero(m))].box);
  }
  return box;
}

bool meet(const Pane& a, const Pane& b) { return !a.empty() && !b.empty() && a.meets(b); }

// Whether `box` meets the box of any piece of `members`.
bool meets_any(const Pane& box, std::span<const PaintedPiece> pieces, std::uint64_t members) {
  for (std::uint64_t m = members; m != 0; m &= m - 1) {
    if (meet(box, pieces[std::size_t(std::countr_zero(m))].box)) return true;
  }
  return false;
}

}  // namespace

// A run of the same pieces of the group before goes on when the cluster
// `members` of `group` is its next copy: the same cluster as before, or,
// while none came back, a cluster not in the run yet, or the run's first
// one (then the run takes turns among those it holds), or the cluster
// whose turn it is. Once it holds two clusters, their box must meet no
// other piece of its groups.
// `all` holds every piece of the group.
bool RepeatedClusters::goes_on(Run& run, const Group& group, std::uint64_t members,
                               std::uint64_t alike, std::uint64_t all) const {
  const auto is_cluster = [&](std::size_t k) {
    const std::span<const PaintedPiece> cluster = run.cluster(k);
    std::size_t t = 0;
    for (std::uint64_t m = members; m != 0; m &= m - 1, ++t) {
      if (!group.pieces[std::size_t(std::countr_zero(m))].alike(cluster[t])) return false;
    }
    return true;
  };
  const std::uint64_t others = all & ~members;
  const std::size_t clusters = run.clusters_;
  const std::size_t copies = serial_ - run.first;  // so far
  if (clusters == 1) {
    // The cluster of the group before is its only one.
    if ((members & ~alike) == 0) return true;
    if (copies > 1) return false;  // repeated, not taking turns
  } else if (run.turns > 1 || is_cluster(0)) {
    run.turns = clusters;
    // The box is whole, and the other pieces where they were in the group
    // before met none of it.
    const std::size_t k = copies % run.turns;
    if (!is_cluster(k) || meets_any(run.box, group.pieces, others & group.moved & group.boxed)) {
      return false;
    }
    return true;
  } else {
    for (std::size_t k = 1; k < clusters; ++k) {
      if (is_cluster(k)) return false;  // not taking turns from the first
    }
  }
  if (clusters == kMostTurns) return false;
  const Pane box = box_of(group.pieces, members);
  const Pane both = joined(run.box, box);
  if (meet(box, run.others) || meets_any(both, group.pieces, others & group.boxed)) return false;
  for (std::uint64_t m = members; m != 0; m &= m - 1) {
    run.pieces.push_back(group.pieces[std::size_t(std::countr_zero(m))]);
  }
  ++run.clusters_;
  run.turns = 0;
  run.box = both;
  run.others = joined(run.others, box_of(group.pieces, others));
  return true;
}

// A run of the cluster `members` of `group`, its first copy: returns its
// number in pool_.
std::uint16_t RepeatedClusters::start_run(const Group& group, std::uint64_t members) {
  std::uint16_t r = 0;
  if (free_.empty()) {
    r = std::uint16_t(pool_.size());
    pool_.emplace_back();
  } else {
    r = free_.back();
    free_.pop_back();
  }
  Run& run = pool_[r];
  run.members = members;
  run.size = std::size_t(std::popcount(members));
  run.clusters_ = 1;
  run.turns = 1;
  run.first = serial_;
  run.pieces.clear();
  for (std::uint64_t m = members; m != 0; m &= m - 1) {
    run.pieces.push_back(group.pieces[std::size_t(std::countr_zero(m))]);
  }
  run.box = box_of(group.pieces, members);
  run.others = box_of(group.pieces, first_bits(group.pieces.size()) & ~members);
  return r;
}

// The pieces `members` of `group` are in run r.
void RepeatedClusters::set_run(Group& group, std::uint64_t members, std::uint16_t r) {
  for (std::uint64_t m = members; m != 0; m &= m - 1) {
    group.run[std::size_t(std::countr_zero(m))] = r;
  }
}

// Ends the runs of `group` that did not go on to the group numbered
// `serial`.
void RepeatedClusters::end_runs_of(const Group& group, std::size_t serial) {
  for (std::size_t j = 0; j < group.pieces.size(); ++j) {
    const std::uint16_t r = group.run[j];
    const Run& run = pool_[r];
    // Once for each run: at its first piece.
    if (run.serial != serial && std::size_t(std::countr_zero(run.members)) == j) end(r);
  }
}

// Run r ends before the group numbered serial_.
void RepeatedClusters::end(std::uint16_t r) {
  Run& run = pool_[r];
  run.copies = serial_ - run.first;
  ended_.push_back(r);
}

// The runs ended last were painted: they are free for others.
void RepeatedClusters::recycle() {
  free_.insert(free_.end(), ended_.begin(), ended_.end());
  ended_.clear();
  ended_runs_.clear();
}

void RepeatedClusters::painted() {
  last_ = 1 - last_;
  if (last().pieces.size() > kMostPieces) forget();
}

void RepeatedClusters::end_all() {
  recycle();
  end_runs_of_last();
  hand_out_ended();
}

// The runs ended, for ended(): the pool no longer grows until the next plan.
void RepeatedClusters::hand_out_ended() {
  for (const std::uint16_t r : ended_) ended_runs_.push_back(&pool_[r]);
}

// Every run of the last group ends.
void RepeatedClusters::end_runs_of_last() {
  Group& group = last();
  if (group.runs) end_runs_of(group, ++serial_);
  group.runs = false;
}

void RepeatedClusters::forget() {
  last().pieces.clear();
  last().clustered = false;
  last().runs = false;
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
  return sorted_once();
}

std::span<std::uint8_t* const> ChangeLog::touched() {
  changed_.clear();
  for (const Change& c : log_) changed_.push_back(c.rgb);
  return sorted_once();
}

std::span<std::uint8_t* const> ChangeLog::sorted_once() {
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  return changed_;
}

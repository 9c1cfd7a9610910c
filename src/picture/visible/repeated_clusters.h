// Groups of pieces painted again and again, one group right after the
// other: what lets the painting of a crowded ring paint the disc and the
// leading digits that every node at one place repeats, and the last digits
// that take turns there, as runs of copies.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/visible/ink_chunk.h"

/// One piece of a group as it is painted: everything that decides which
/// pixels it paints and how (its ink, place, colour and which of its cells),
/// and the box on the canvas that holds every pixel it may change, which
/// follows from its ink and place.
struct PaintedPiece {
  PlacedInk placed;
  OpaqueColour colour;
  std::uint64_t cells = 0;  // which of its cells are painted, as the painter tells them
  Pane box;
  bool alike(const PaintedPiece& o) const {
    return placed == o.placed && colour == o.colour && cells == o.cells;
  }
};

/// The pieces of a group (say a node's disc and the glyphs of its label, in
/// painting order) fall into clusters: pieces whose boxes meet, directly or
/// through others, share one. Clusters never share a pixel, so the order in
/// which two clusters are painted changes nothing.
///
/// The clusters at the same pieces of groups one after the other make a
/// run, as long as they repeat: the same cluster again and again (a disc
/// and the leading digits of the labels at one place), or a few clusters
/// taking turns in the same order (the last digits there, 0 to 9 and again).
/// A run is painted when it ends: before the first group without a cluster
/// that goes on with it, or before anything else is painted. Its pixels are
/// painted by nothing else before that: a cluster repeated is kept off by
/// the other clusters of its groups, as it is the same in each; the
/// clusters of a run that takes turns, whose pixels the other clusters of
/// one group might not keep off, are boxed together, and the run goes on
/// only while that box meets nothing else of its groups. A run is painted at
/// once: its first turn as any piece is, and each pixel that it changed is
/// blended turn after turn only until a whole turn leaves it as it was,
/// whatever the run's length.
class RepeatedClusters {
 public:
  /// Groups of more pieces are painted whole.
  static constexpr std::size_t kMostPieces = 64;
  /// Clusters a run may take turns among.
  static constexpr std::size_t kMostTurns = 16;

  /// Copies of clusters at the same pieces of groups one after the other:
  /// copy k is cluster k % turns of those the run holds, or copy k is
  /// cluster k while none came back (turns is 0). A run of one cluster
  /// takes one turn.
  struct Run {
    std::uint64_t members = 0;  // the pieces' numbers in their groups, by bit
    std::size_t size = 0;       // pieces in a cluster
    std::size_t copies = 0;     // once it ended
    std::size_t turns = 1;
    std::vector<PaintedPiece> pieces;  // its clusters, one after the other
    Pane box;                          // holds the boxes of those pieces
    Pane others;  // holds those of the other pieces of its groups, until turns is known
    std::size_t clusters() const { return clusters_; }
    /// The pieces of cluster `k`, in the order of their numbers.
    std::span<const PaintedPiece> cluster(std::size_t k) const {
      return std::span<const PaintedPiece>(pieces).subspan(k * size, size);
    }

   private:
    friend class RepeatedClusters;
    std::size_t clusters_ = 0;
    std::size_t first = 0;   // the number of the group of its first copy
    std::size_t serial = 0;  // of the last group that took it over cluster by cluster
  };

  /// The next group, painted right after the last one. Its clusters go into
  /// runs, and true is returned when it is to be painted now instead, whole
  /// (then planned() holds it). The runs it ends are in ended(), to be
  /// painted before it.
  bool plan(std::span<const PaintedPiece> pieces);
  std::span<const PaintedPiece> planned() const { return groups_[1 - last_].pieces; }
  /// The runs ended by plan or end_all.
  std::span<const Run* const> ended() const { return ended_runs_; }
  /// After the runs ended and the group planned are painted: the group is
  /// the one before the next.
  void painted();
  /// Something else is to be painted: every run ends (see ended()). Then
  /// forget().
  void end_all();
  /// Nothing is known of the groups painted so far.
  void forget();

 private:
  static constexpr std::uint16_t kNoRun = 0xffff;
  struct Group {
    std::vector<PaintedPiece> pieces;
    bool clustered = false;  // whether `cluster`, `meets`, `moved` and `boxed` are found
    bool as_before = false;  // whether its clusters are those of the group before
    bool runs = false;       // whether its clusters went into runs, and `run` is set
    std::array<std::uint64_t, kMostPieces> cluster;  // for each piece, the pieces of its cluster
    std::array<std::uint64_t, kMostPieces> meets;    // for each piece, the pieces its box meets
    std::array<std::uint16_t, kMostPieces> run;      // for each piece, its run in pool_
    std::uint64_t moved = 0;    // the pieces with another box than in the group before, by bit
    std::uint64_t boxed = 0;    // the pieces with a box that is not empty, by bit
    std::size_t run_count = 0;  // its runs, when `runs`
    std::uint64_t turning = 0;  // when `runs`, the pieces of its runs of more than one cluster
  };
  Group& last() { return groups_[last_]; }
  Group& next() { return groups_[1 - last_]; }
  void find_clusters(Group& group, const Group* before, std::uint64_t same);
  bool goes_on(Run& run, const Group& group, std::uint64_t members, std::uint64_t alike,
               std::uint64_t all) const;
  std::uint16_t start_run(const Group& group, std::uint64_t members);
  bool plan_runs(std::span<const PaintedPiece> pieces);
  void end_runs_of(const Group& group, std::size_t serial);
  void end_runs_of_last();
  void end(std::uint16_t r);
  static void set_run(Group& group, std::uint64_t members, std::uint16_t r);
  void hand_out_ended();
  void recycle();

  Group groups_[2];
  int last_ = 0;
  std::size_t serial_ = 0;  // of the group planned
  // The runs, each where it stays: those of the last group, those ended,
  // and those free for others (painted, kept for their memory).
  std::vector<Run> pool_;
  std::vector<std::uint16_t> free_;
  std::vector<std::uint16_t> ended_;
  std::vector<const Run*> ended_runs_;
};

/// Which pixels a run of copies changed, for painting the rest of the copies
/// pixel by pixel: each change is logged with what the pixel held before.
class ChangeLog {
 public:
  void clear() { log_.clear(); }
  /// The pixel at `rgb` is about to change.
  void changing(std::uint8_t* rgb) { log_.push_back(Change{rgb, {rgb[0], rgb[1], rgb[2]}, {}}); }
  /// The pixels logged that hold something else than before the first change
  /// logged, each once, in the order of their addresses.
  std::span<std::uint8_t* const> changed();
  /// The pixels logged, each once, in the order of their addresses.
  std::span<std::uint8_t* const> touched();

 private:
  struct Change {
    std::uint8_t* rgb;
    std::uint8_t before[3];
    std::uint8_t after[3];
  };
  // changed_, sorted, each pixel once.
  std::span<std::uint8_t* const> sorted_once();

  std::vector<Change> log_;
  std::vector<std::uint8_t*> changed_;
};

// Groups of pieces painted again and again, one group right after the
// other: what lets the painting of a crowded ring paint the disc and the
// leading digits that every node at one place repeats as one run of copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/visible/ink_chunk.h"

/// Canvas pixels x0 to x1 - 1 of rows y0 to y1 - 1; empty when x0 >= x1 or
/// y0 >= y1.
struct PixelBox {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  /// Whether the two share a pixel, when neither is empty.
  bool meets(const PixelBox& other) const {
    // Without branches: the outcomes of these vary from call to call.
    return (x0 < other.x1) & (other.x0 < x1) & (y0 < other.y1) & (other.y0 < y1);
  }
  bool operator==(const PixelBox&) const = default;
};

/// One piece of a group as it is painted: everything that decides which
/// pixels it paints and how (its ink, place, colour, which of its cells, and
/// whether its opaque ones), and the box on the canvas that holds every
/// pixel it may change.
struct PaintedPiece {
  std::span<const InkChunk> ink;
  int ink_number = 0;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool opaque = false;
  std::uint64_t cells = 0;  // which of its cells are painted, as the painter tells them
  PixelBox box;
  bool same(const PaintedPiece& o) const {
    return ink.data() == o.ink.data() && left == o.left && top == o.top && red == o.red &&
           green == o.green && blue == o.blue && opaque == o.opaque && cells == o.cells;
  }
};

/// The pieces of a group (say a node's disc and the glyphs of its label, in
/// painting order) fall into clusters: pieces whose boxes meet, directly or
/// through others, share one. Clusters never share a pixel, so the order in
/// which two clusters are painted changes nothing.
///
/// A cluster the same as one of the group before (the same pieces at the
/// same places in the group, and no others) is not painted with its group:
/// it is one copy more of a run, painted when the run ends, that is, before
/// the first group without it, or before anything else is painted. Nothing
/// else paints the run's pixels before that: the other clusters of the
/// groups it spans keep off them. A run of copies is painted at once: the
/// first copy as any piece is, and each pixel that it changed is blended
/// copy after copy only until it stops changing, whatever the run's length.
class RepeatedClusters {
 public:
  /// Groups of more pieces are painted whole.
  static constexpr std::size_t kMostPieces = 64;

  /// Copies of a cluster of the group before() still to be painted.
  struct Run {
    std::uint64_t pieces = 0;  // bits of before()
    std::size_t copies = 0;
  };

  /// The next group, painted right after the last one: returns the pieces
  /// to paint now, by bit. The runs it ends are in ended(), to be painted
  /// before it. Takes the pieces (then in planned()), and leaves `pieces`
  /// with pieces of no meaning, for the caller to fill anew.
  std::uint64_t plan(std::vector<PaintedPiece>& pieces);
  std::span<const PaintedPiece> planned() const { return groups_[1 - last_].pieces; }
  /// The runs ended by plan or end_all, and the group their pieces are of.
  std::span<const Run> ended() const { return ended_; }
  std::span<const PaintedPiece> before() const { return last().pieces; }
  /// After the runs ended and the pieces planned are painted: the group is
  /// the one before the next.
  void painted();
  /// Something else is to be painted: every run ends (see ended()). Then
  /// forget().
  void end_all();
  /// Nothing is known of the groups painted so far.
  void forget();

 private:
  struct Group {
    std::vector<PaintedPiece> pieces;
    bool clustered = false;                          // whether `cluster` and `meets` are found
    std::array<std::uint64_t, kMostPieces> cluster;  // for each piece, the pieces of its cluster
    std::array<std::uint64_t, kMostPieces> meets;    // for each piece, the pieces its box meets
    std::array<std::size_t, kMostPieces> copies;     // for each piece, its run's copies to paint
  };
  Group& last() { return groups_[last_]; }
  const Group& last() const { return groups_[last_]; }
  Group& next() { return groups_[1 - last_]; }
  void find_clusters(Group& group, const Group* before);
  void end_runs_but(std::uint64_t continued);

  Group groups_[2];
  int last_ = 0;
  std::vector<Run> ended_;
};

/// Which pixels a run of copies changed, for painting the rest of the copies
/// pixel by pixel: each change is logged with what the pixel held before.
class ChangeLog {
 public:
  void clear() { log_.clear(); }
  /// The pixel at `rgb` is about to change.
  void changing(std::uint8_t* rgb) { log_.push_back(Change{rgb, {rgb[0], rgb[1], rgb[2]}, {}}); }
  /// The pixels logged that hold something else than before the first change
  /// logged, each once.
  std::span<std::uint8_t* const> changed();

 private:
  struct Change {
    std::uint8_t* rgb;
    std::uint8_t before[3];
    std::uint8_t after[3];
  };
  std::vector<Change> log_;
  std::vector<std::uint8_t*> changed_;
};

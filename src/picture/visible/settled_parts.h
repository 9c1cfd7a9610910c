// Groups of parts painted again and again that no longer change the canvas:
// what lets the painting of a crowded ring pass over the disc and leading
// digits that every node at one place repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/canvas.h"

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

/// One part of a shape as it is painted: everything that decides which
/// pixels it paints and how (its ink, place, colour, which of its cells, and
/// whether its opaque ones), and the box on the canvas that holds every
/// pixel it may change.
struct PaintedPiece {
  const void* ink = nullptr;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool opaque = false;
  std::uint64_t cells = 0;  // which of its cells are painted, as the painter tells them
  PixelBox box;
  bool same(const PaintedPiece& o) const {
    return ink == o.ink && left == o.left && top == o.top && red == o.red && green == o.green &&
           blue == o.blue && opaque == o.opaque && cells == o.cells;
  }
};

/// Painting the same pieces again over what they left changes nothing once
/// they have settled. The pieces of a group (say a node's disc and the
/// glyphs of its label, in painting order) fall into clusters: pieces whose
/// boxes meet, directly or through others, share one. Clusters never share
/// a pixel, so each changes its own pixels whatever the others do.
///
/// A cluster that is the same as one of the group before (the same pieces
/// at the same places in the group, and no others) is tried: the pixels its
/// painting changes are logged with what they held, and compared after the
/// group is painted. When the painting left them all as they were (each
/// change undone by a later one), the cluster has settled: painting it again would
/// change nothing, as long as nothing else paints its pixels, and the same
/// cluster in the groups that follow is passed over. Nothing else does, as
/// long as each group follows the one before with nothing painted between
/// (else `forget`): the other clusters of those groups keep off its pixels.
class SettledParts {
 public:
  /// Groups of more pieces are painted whole.
  static constexpr std::size_t kMostPieces = 64;

  /// The next group, painted right after the last one planned: returns the
  /// pieces to paint, by bit.
  std::uint64_t plan(std::span<const PaintedPiece> pieces);
  /// Piece `piece` of the group is being painted: whether its changes are
  /// to be logged.
  bool painting(std::size_t piece) {
    piece_ = piece;
    return piece < 64 && ((tried_ >> piece) & 1) != 0;
  }
  /// The pixel at `rgb` is about to change: logs what it holds.
  void changing(std::uint8_t* rgb) {
    log_.push_back(Change{rgb, {rgb[0], rgb[1], rgb[2]}, {}, std::uint8_t(piece_)});
  }
  /// After the pieces planned were painted: the clusters tried whose pixels
  /// hold what they held before have settled.
  void painted();
  /// Something else was painted, or will be before the next group.
  void forget();

 private:
  std::vector<PaintedPiece> last_;
  std::vector<std::uint64_t> last_cluster_;
  std::vector<std::uint64_t> last_meets_;  // for each piece, the pieces its box meets
  bool last_clustered_ = false;            // whether the two above are found
  std::uint64_t last_settled_ = 0;         // pieces of the clusters known settled

  std::vector<PaintedPiece> pieces_;
  std::vector<std::uint64_t> cluster_;
  std::vector<std::uint64_t> meets_;
  bool clustered_ = false;
  std::uint64_t settled_ = 0;
  std::uint64_t tried_ = 0;  // pieces of the clusters being tried
  std::size_t piece_ = 0;
  struct Change {
    std::uint8_t* rgb;
    std::uint8_t before[3];
    std::uint8_t after[3];
    std::uint8_t piece;
  };
  std::vector<Change> log_;  // the changes of the pieces tried, in order
};

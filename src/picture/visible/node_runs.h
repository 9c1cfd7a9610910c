// Painting the nodes of a crowded ring: a disc and the label right after
// it, both remade from their ink, whose pieces (the disc and each glyph)
// go into runs with those of the nodes before and after (see
// RepeatedClusters) and are painted when their runs end. A run of copies
// blends each pixel its first turn changed turn after turn, only until it
// stops changing, however long the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/paint_list.h"
#include "picture/visible/ink_atlas.h"
#include "picture/visible/ink_painter.h"
#include "picture/visible/repeated_clusters.h"
#include "picture/visible/shown_record.h"

class NodeRuns {
 public:
  NodeRuns(InkPainter& ink, InkAtlas& atlas, const ShownRecord& record)
      : ink_(ink), atlas_(atlas), record_(record) {}

  /// Paints a disc remade and the label remade right after it as
  /// InkPainter's paint_disc and paint_label would, but that their pieces
  /// may wait in runs (painted by a later paint or end).
  void paint(const DiscOp& disc, const RemadeParts& disc_shown, const TextOp& label,
             const RemadeParts& label_shown);
  /// Paints every run still waiting: before anything but a node is painted,
  /// and at the end.
  void end();
  /// The next node's layout does not follow the last node's.
  void forget_pieces() { pieces_kept_ = false; }

 private:
  void paint_copies(const RepeatedClusters::Run& run);
  void piece_levels(const PaintedPiece& piece, std::size_t number,
                    std::span<std::uint8_t* const> pixels, std::size_t entry, std::size_t entries);
  void set_piece(PaintedPiece& piece, int ink, std::int64_t left, std::int64_t top,
                 OpaqueColour colour, std::uint64_t cells) const;
  static void show_piece(PaintedPiece& piece, OpaqueColour colour, std::uint64_t cells);

  InkPainter& ink_;
  InkAtlas& atlas_;
  const ShownRecord& record_;
  RepeatedClusters repeats_;
  std::vector<PaintedPiece> pieces_;  // of the node painted last, when pieces_kept_
  bool pieces_kept_ = false;
  ChangeLog changes_;  // of the first turn of the run being painted
  // By pixel changed and piece of a turn, while a run is painted: the level
  // at which the piece paints the pixel.
  std::vector<std::uint16_t> levels_;
};

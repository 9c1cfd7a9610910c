// Painting discs and labels from their ink: the chunks the walk kept, or the
// parts of a shape remade that show. While only such ink is painted, the
// painter keeps marks of which pixels hold which colour and stamps of when
// each block of pixels changed, so that pixels that already hold the colour
// painted, and bands that changed nothing when last painted, are passed
// over. Those marks are true only while every write to the canvas is one of
// this painter's: the canvas is reached only through plain_canvas(), which
// ends them, and the next ink painted starts them afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "picture/canvas.h"
#include "picture/visible/change_stamps.h"
#include "picture/visible/colour_marks.h"
#include "picture/visible/glyph_layout.h"
#include "picture/visible/ink_atlas.h"
#include "picture/visible/ink_chunk.h"
#include "picture/visible/part_memory.h"
#include "picture/visible/repeated_clusters.h"
#include "picture/visible/shown_record.h"

class InkPainter {
 public:
  InkPainter(Canvas& canvas, InkAtlas& atlas, const ShownRecord& record)
      : canvas_(canvas), atlas_(atlas), record_(record) {}

  /// The canvas, for any write that is not ink painted here: ends the marks.
  Canvas& plain_canvas() {
    marks_.reset();
    return canvas_;
  }

  /// The chunks the walk kept of a disc or label.
  void paint_kept(const KeptParts& kept, OpaqueColour colour);
  /// A disc remade.
  void paint_disc(const DiscOp& disc, const RemadeParts& shown);
  /// A label remade: its glyphs laid out and painted.
  void paint_label(const TextOp& text, const RemadeParts& shown);
  /// The glyphs of the label laid out last (by lay_out) painted.
  void paint_glyphs(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                    const RemadeParts& shown, OpaqueColour colour);
  /// Piece `number` of a node: its disc (0) or glyph number - 1 of its
  /// label. With a log, each pixel is logged before it changes.
  void paint_piece(const PaintedPiece& piece, std::size_t number, ChangeLog* log = nullptr);
  /// How piece `number` of a node paints: in which tiling, as which part,
  /// and what of it shows.
  struct PieceLook {
    InkTiling tiling;
    std::int32_t part;
    RemadeParts shown;
  };
  static PieceLook piece_look(const PaintedPiece& piece, std::size_t number);

  /// The glyphs of a text, laid out where the text laid out last left them.
  std::span<const GlyphLayout::Placed> lay_out(const TextOp& text, const TextInk& ink) {
    return layout_.lay_out(text.text(), *ink.face, ink.metrics, &ink, text.at().x, text.at().y);
  }
  /// How many glyphs the last lay_out took over from the text before.
  std::size_t glyphs_kept() const { return layout_.kept(); }

  /// For pixels of ink painted here, rewritten by the painting of a run of
  /// copies: a new step, and each pixel's new value.
  void start_rewrites() { ++step_; }
  void rewrite(std::uint8_t* rgb, const std::uint8_t (&value)[3]);
  /// The pixel at `rgb` of the canvas.
  PixelPoint pixel_of(const std::uint8_t* rgb) const {
    const auto at = std::size_t(rgb - canvas_.row(0)) / 3;
    return PixelPoint{std::int32_t(at % kCanvasWidth), std::int32_t(at / kCanvasWidth)};
  }

 private:
  // A part of a shape as last painted: where, in what colour, which of its
  // bands were painted (or passed over as changing nothing), and at which
  // step.
  struct PaintedPart {
    PlacedInk placed;
    OpaqueColour colour;
    std::uint64_t tiles = 0;
    std::uint64_t step = 0;
  };
  // The marks, kept from the first ink painted after a write of another
  // kind: which pixels hold which of the record's colours and, once any
  // shape is remade, when each block changed and how the parts were last
  // painted.
  struct Marks {
    explicit Marks(const ShownRecord& record) : colours(record.ink_colours) {
      if (record.any_remade) stamps.emplace();
    }
    ColourMarks colours;
    std::optional<ChangeStamps> stamps;
    PaintedPart last_disc;
    PartMemory<PaintedPart> glyphs;
  };

  void start_marks();
  void paint_part(InkTiling tiling, std::int32_t part, PlacedInk placed, const RemadeParts& shown,
                  OpaqueColour colour, PaintedPart& last, ChangeLog* log);
  // The marks' parts, where kept, for the innermost loops.
  struct MarksAt {
    ColourMarks* colours = nullptr;
    ChangeStamps* stamps = nullptr;
    int slot = 0;  // of the colour painted
  };
  MarksAt marks_at(OpaqueColour colour);
  // Inlined where chunks are painted: their innermost loop.
  template <bool kLogged>
  [[gnu::always_inline]] inline void blend_cells(const InkChunk& chunk, std::uint64_t cells,
                                                 std::int32_t y, std::int32_t x,
                                                 OpaqueColour colour, MarksAt marks,
                                                 ChangeLog* log);

  Canvas& canvas_;
  InkAtlas& atlas_;
  const ShownRecord& record_;
  std::optional<Marks> marks_;
  std::uint64_t step_ = 0;  // each disc, glyph, kept shape and run of copies painted is a step
  GlyphLayout layout_;      // the labels painted remade, laid out
};

/// The cells of a chunk of part `part` of a disc or label remade that its
/// painting paints: those of the parts that show.
std::uint64_t painted_cells(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                            const RemadeParts& shown);

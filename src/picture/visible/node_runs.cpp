#include "picture/visible/node_runs.h"

#include <algorithm>
#include <array>
#include <bit>

void NodeRuns::paint(const DiscOp& disc, const RemadeParts& disc_shown, const TextOp& label,
                     const RemadeParts& label_shown) {
  const DiscInk& disc_look = *atlas_.disc_ink(disc.radius);
  const TextInk& label_look = atlas_.text_ink(label.look());
  const OpaqueColour label_colour = label.look().colour;
  const std::span<const GlyphLayout::Placed> glyphs = ink_.lay_out(label, label_look);
  const std::int64_t disc_left = std::int64_t{disc.centre.x} - disc_look.radius;
  const std::int64_t disc_top = std::int64_t{disc.centre.y} - disc_look.radius;
  if (2 * (ink_.glyphs_kept() + 1) < glyphs.size() + 1) {
    // Most of its pieces differ from the node's before (at one place of a
    // ring of long ids that share only their first digits): no run would go
    // on, and it is painted as a disc and a label would be.
    pieces_kept_ = false;
    end();
    ink_.paint_disc(disc, disc_shown);
    ink_.paint_glyphs(glyphs, label_look, label_shown, label_colour);
    return;
  }
  // Made in place: a piece is large, and a million nodes make seven million.
  // The pieces of the node painted last are still there: a disc of the same
  // ink at the same place, or a glyph the layout kept, keeps its place and
  // box, and takes only how it shows.
  const std::size_t kept_glyphs =
      pieces_kept_ ? std::min(ink_.glyphs_kept(), pieces_.size() - 1) : 0;
  const bool disc_kept =
      pieces_kept_ && pieces_[0].placed == PlacedInk{disc_look.ink, disc_left, disc_top};
  pieces_.resize(glyphs.size() + 1);
  if (disc_kept) {
    show_piece(pieces_[0], disc.colour, disc_shown.ink_tiles);
  } else {
    set_piece(pieces_[0], disc_look.ink, disc_left, disc_top, disc.colour, disc_shown.ink_tiles);
  }
  const auto set_glyph = [&](std::size_t g, std::uint64_t cells) {
    if (g < kept_glyphs) {
      show_piece(pieces_[g + 1], label_colour, cells);
      return;
    }
    set_piece(pieces_[g + 1], label_look.ink_of_glyph[glyphs[g].glyph], glyphs[g].left,
              glyphs[g].top, label_colour, cells);
  };
  for (std::size_t g = 0; g < glyphs.size(); ++g) set_glyph(g, record_.glyph_tiles(label_shown, g));
  pieces_kept_ = true;

  const bool now = repeats_.plan(pieces_);
  for (const RepeatedClusters::Run* run : repeats_.ended()) paint_copies(*run);
  if (now) {
    const std::span<const PaintedPiece> pieces = repeats_.planned();
    for (std::size_t j = 0; j < pieces.size(); ++j) ink_.paint_piece(pieces[j], j);
  }
  repeats_.painted();
}

void NodeRuns::end() {
  repeats_.end_all();
  for (const RepeatedClusters::Run* run : repeats_.ended()) paint_copies(*run);
  repeats_.forget();
}

// The copies of a run: its first turn painted as any piece is, with its
// changes logged. Each pixel that the turn changed is then blended by the
// clusters' pieces, turn after turn, until a turn leaves it as it was or the
// copies run out; a pixel that a whole turn leaves as it was, the next
// leaves so too. A run of the same cluster again and again need only blend
// the pixels the first copy left changed.
void NodeRuns::paint_copies(const RepeatedClusters::Run& run) {
  std::array<std::size_t, RepeatedClusters::kMostPieces> numbers;  // of the clusters' pieces
  std::size_t size = 0;
  for (std::uint64_t m = run.members; m != 0; m &= m - 1) {
    numbers[size++] = std::size_t(std::countr_zero(m));
  }
  // While no cluster came back, each copy is a cluster of its own. A run has
  // at least as many copies as turns.
  const std::size_t turns = run.turns == 0 ? run.copies : run.turns;
  const bool more = run.copies > turns;
  if (more) changes_.clear();
  for (std::size_t k = 0; k < turns; ++k) {
    const std::span<const PaintedPiece> cluster = run.cluster(k);
    for (std::size_t t = 0; t < size; ++t) {
      ink_.paint_piece(cluster[t], numbers[t], more ? &changes_ : nullptr);
    }
  }
  if (!more) return;
  ink_.start_rewrites();
  const std::span<std::uint8_t* const> pixels =
      turns == 1 ? changes_.changed() : changes_.touched();
  // What each piece of each turn paints on each pixel: its level, 0 where it
  // does not paint it.
  const std::size_t entries = turns * size;
  levels_.assign(pixels.size() * entries, 0);
  for (std::size_t e = 0; e < entries; ++e) {
    piece_levels(run.pieces[e], numbers[e % size], pixels, e, entries);
  }
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::uint8_t* const rgb = pixels[i];
    const std::uint16_t* const levels = &levels_[i * entries];
    std::uint8_t v[3] = {rgb[0], rgb[1], rgb[2]};
    const auto blend = [&](std::size_t count) {
      for (std::size_t e = 0; e < count; ++e) {
        if (levels[e] == 0) continue;
        const OpaqueColour c = run.pieces[e].colour;
        v[0] = blend_channel(v[0], c.red, levels[e]);
        v[1] = blend_channel(v[1], c.green, levels[e]);
        v[2] = blend_channel(v[2], c.blue, levels[e]);
      }
    };
    std::size_t left = run.copies - turns;
    while (left >= turns) {
      const std::uint8_t was[3] = {v[0], v[1], v[2]};
      blend(entries);
      left -= turns;
      if (v[0] == was[0] && v[1] == was[1] && v[2] == was[2]) {
        left %= turns;
        break;
      }
    }
    blend(left * size);
    if (v[0] != rgb[0] || v[1] != rgb[1] || v[2] != rgb[2]) ink_.rewrite(rgb, v);
  }
}

// The level at which piece `number` of a node paints each of `pixels` (in
// the order of their addresses), as InkPainter paints it, into entry
// `entry` of each pixel's `entries` in levels_; where it does not paint, the
// entry is left as it is.
void NodeRuns::piece_levels(const PaintedPiece& piece, std::size_t number,
                            std::span<std::uint8_t* const> pixels, std::size_t entry,
                            std::size_t entries) {
  const InkPainter::PieceLook look = InkPainter::piece_look(piece, number);
  // The pixels and the chunks both come row by row, left to right.
  const std::span<const InkChunk> ink = atlas_.chunks(piece.placed.number);
  auto chunk = ink.begin();
  const InkChunk* cells_of = nullptr;
  std::uint64_t cells = 0;
  for (std::size_t i = 0; i < pixels.size() && chunk != ink.end(); ++i) {
    const PixelPoint at = ink_.pixel_of(pixels[i]);
    const std::int64_t row = std::int64_t{at.y} - piece.placed.top;
    const std::int64_t column = std::int64_t{at.x} - piece.placed.left;
    if (row < 0 || column < 0) continue;
    const std::int64_t chunk_column = column & ~std::int64_t{63};
    while (chunk != ink.end() &&
           (chunk->row < row || (chunk->row == row && chunk->column < chunk_column))) {
      ++chunk;
    }
    if (chunk == ink.end() || chunk->row != row || chunk->column != chunk_column) continue;
    if (&*chunk != cells_of) {
      cells_of = &*chunk;
      cells = painted_cells(look.tiling, look.part, *chunk, look.shown);
    }
    const auto bit = std::size_t(column - chunk_column);
    if (((cells >> bit) & 1) != 0) levels_[i * entries + entry] = chunk->levels[bit];
  }
}

// A piece of a node: its ink at its place, and the box of its ink's extent
// there, as far as it lies on the canvas.
void NodeRuns::set_piece(PaintedPiece& p, int ink, std::int64_t left, std::int64_t top,
                         OpaqueColour colour, std::uint64_t cells) const {
  const InkBox box = atlas_.box(ink, left, top);
  const auto clamp = [](std::int64_t v, std::int32_t most) {
    return std::int32_t(std::clamp<std::int64_t>(v, 0, most));
  };
  p.placed = PlacedInk{ink, left, top};
  show_piece(p, colour, cells);
  p.box = Pane{clamp(box.x0, kCanvasWidth), clamp(box.y0, kCanvasHeight),
               clamp(box.x1, kCanvasWidth), clamp(box.y1, kCanvasHeight)};
}

void NodeRuns::show_piece(PaintedPiece& p, OpaqueColour colour, std::uint64_t cells) {
  p.colour = colour;
  p.cells = cells;
}

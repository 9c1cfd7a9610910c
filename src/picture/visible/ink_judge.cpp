#include "picture/visible/ink_judge.h"

#include <algorithm>
#include <bit>

#include "picture/visible/colour_marks.h"

// Discs in a row at one centre after which nothing more of discs and labels
// is kept. On a crowded ring, shapes remade cost far less: the judge takes
// over what their parts showed, and the painting paints the nodes at one
// place as runs (see RepeatedClusters), where a shape kept is judged chunk by
// chunk and painted cell by cell. A ring of ten thousand nodes has a few at
// each place, and keeps them.
constexpr std::size_t kCrowdedDiscs = 16;

void InkJudge::PartShown::join(const PartShown& other) {
  rows.join(other.rows);
  ink_tiles |= other.ink_tiles;
}

namespace {

void show_part(Judgement& judgement, const auto& part) {
  judgement.remade.rows.join(part.rows);
  judgement.remade.ink_tiles |= part.ink_tiles;
}

}  // namespace

Judgement InkJudge::judge_disc(const DiscOp& disc) {
  if (disc.centre != disc_centre_) {
    disc_centre_ = disc.centre;
    discs_at_centre_ = 0;
  }
  if (++discs_at_centre_ == kCrowdedDiscs) crowded_ = true;
  Judgement judgement;
  const DiscInk* ink = atlas_.disc_ink(disc.radius);
  if (ink == nullptr) {
    judgement.whole = true;  // discs cannot fail: exact wherever they lie
    return judgement;
  }
  const auto parts = [&](auto part) { InkAtlas::disc_parts(disc, *ink, part); };
  judgement = keeping_ink() ? judge_ink<true>(InkTiling::kBandGroups, judged_disc_parts_, parts)
                            : judge_ink<false>(InkTiling::kBandGroups, judged_disc_parts_, parts);
  note_colour(judgement, disc.colour);
  return judgement;
}

Judgement InkJudge::judge_text(const TextOp& text) {
  TextInk& ink = atlas_.text_ink(text.look());
  std::span<const GlyphLayout::Placed> glyphs;
  // The label judged last is of use only to the text laid out next.
  const bool follows_label = last_label_.valid;
  last_label_.valid = false;
  if (ink.face != nullptr) {
    glyphs = layout_.lay_out(text.text(), *ink.face, ink.metrics, &ink, text.at().x, text.at().y);
  }
  Judgement judgement;
  if (!atlas_.glyphs_have_ink(glyphs, ink)) {
    judgement.whole = true;
    return judgement;
  }
  judgement = judge_label(glyphs, ink, follows_label);
  note_colour(judgement, text.look().colour);
  return judgement;
}

// Labels and discs are judged from their ink as bits, 64 pixels at a time,
// against the mask's bits, without making their spans; `parts` calls its
// argument with each part's chunks and the canvas pixel of the part's
// origin. The glyphs of a label may overlap, and a later glyph paints over
// an earlier one, so a shape's opaque pixels are masked once all of it is
// judged. What it keeps is its chunks that show, each with its cells that
// show.
//
// A part with the same ink at the same place as the part of its number
// judged before (on a crowded ring, most are) has its opaque pixels masked
// already, and its chunks that showed nothing then show nothing now: the
// mask only grows. Where, besides, the mask did not change under the part
// since, the part shows just as it did then, and what it showed is taken
// over without a look at its chunks; that is done for shapes remade. (Had
// the mask changed, the part would show no more than then, and painting its
// hidden pixels too would do no harm.)
template <bool kKeep, typename Parts>
Judgement InkJudge::judge_ink(InkTiling tiling, PartMemory<JudgedPart>& judged, Parts parts,
                              std::int32_t first_part, std::vector<PartShown>* shown) {
  Judgement judgement;
  if (!kKeep && !mask_changes_) mask_changes_.emplace();
  judgement.first_kept = std::uint32_t(record_.chunks.size());
  opaque_bits_.clear();
  std::int32_t part = first_part - 1;
  parts([&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int ink_number) {
    ++part;
    ++step_;
    JudgedPart place;
    place.placed = PlacedInk{ink_number, left, top};
    JudgedPart& before = judged.at(part, ink_number);
    const bool masked_before = before.placed == place.placed;
    const InkBox box = atlas_.box(ink_number, left, top);
    if (masked_before && before.shown_known && !kKeep) {
      if (!mask_changes_->changed_since(box.y0, box.y1, box.x0, box.x1, before.step)) {
        const PartShown part_shown{before.rows, before.ink_tiles};
        show_part(judgement, part_shown);
        before.step = step_;
        if (shown != nullptr) shown->push_back(part_shown);
        return;
      }
    }
    if (box.off_canvas()) {
      // The far digits of a long label: it shows nothing and masks nothing.
      if (shown != nullptr) shown->push_back(PartShown{});
      return;
    }
    const std::uint64_t known_hidden = masked_before ? before.hidden_chunks : 0;
    place.shown_known = !kKeep;
    place.step = step_;
    std::uint64_t chunk_bit = 1;  // 0 from the 65th chunk on
    for (const InkChunk& chunk : chunks) {
      const std::uint64_t bit = chunk_bit;
      chunk_bit <<= 1;
      if ((known_hidden & bit) != 0) {
        place.hidden_chunks |= bit;
        continue;
      }
      const std::int64_t row = top + chunk.row;
      const std::int64_t column = left + chunk.column;
      if (row < 0 || row >= kCanvasHeight || column >= kCanvasWidth || column + 64 <= 0) {
        place.hidden_chunks |= bit;
        continue;
      }
      const auto cy = std::int32_t(row);
      const auto cx = std::int32_t(column);
      const std::uint64_t showing_cells = chunk.ink & ~mask_.bits_at(cy, cx);
      if (chunk.opaque != 0 && !masked_before) opaque_bits_.push_back({cy, cx, chunk.opaque});
      if (showing_cells == 0) {
        place.hidden_chunks |= bit;
        continue;
      }
      place.rows.add(cy);
      if (!kKeep) {
        place.ink_tiles |= tiles_showing(tiling, part, chunk, showing_cells);
        continue;
      }
      record_.chunks.push_back(
          VisibleChunk(ink_number, std::uint32_t(&chunk - chunks.data()), showing_cells, cy, cx));
    }
    const PartShown part_shown{place.rows, place.ink_tiles};
    show_part(judgement, part_shown);
    if (shown != nullptr) shown->push_back(part_shown);
    before = place;
  });
  mask_opaque_bits(kKeep);
  if (kKeep) judgement.kept_count = std::uint32_t(record_.chunks.size() - judgement.first_kept);
  return judgement;
}

// The shape's opaque pixels are masked after it, as a step of their own.
// The mask's changes are noted (in mask_changes_) only once shapes are
// judged for painting remade, not `keeping_chunks`: only then is what a part
// showed taken over, and from then on every disc and label is. A stroke
// after that masks without a note, so a part may take over more than shows,
// which only paints hidden pixels.
void InkJudge::mask_opaque_bits(bool keeping_chunks) {
  ++step_;
  for (const OpaqueBits& o : opaque_bits_) {
    if (keeping_chunks) {
      mask_.cover_bits(o.y, o.x, o.bits);
    } else if (const std::uint64_t added = o.bits & ~mask_.bits_at(o.y, o.x); added != 0) {
      const int first = std::countr_zero(added);
      mask_changes_->changed_run(o.y, std::int64_t{o.x} + first,
                                 64 - std::countl_zero(added) - first, step_);
      mask_.cover_bits(o.y, o.x, o.bits);
    }
  }
}

// A label of glyphs with ink, remade when painted: judged by judge_ink, but
// for its leading glyphs that are those of the label judged last, at the
// same place, where the mask did not change under them since: they show as
// they showed then, and that is taken over at once. On a crowded ring, the
// labels at one place share all but their last digits.
Judgement InkJudge::judge_label(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                                bool follows_label) {
  if (keeping_ink()) return judge_kept_label(glyphs, ink);
  if (!mask_changes_) mask_changes_.emplace();
  JudgedLabel& last = last_label_;
  // The glyphs taken over: all those the two labels share, or all but the
  // last of them, which may share 8 by 8 blocks of the mask's changes with
  // the glyph after it.
  std::size_t taken = 0;
  if (follows_label) {
    const std::size_t shared = std::min(layout_.kept(), last.shown.size());
    const auto unchanged = [&](const InkBox& box) {
      return !mask_changes_->changed_since(box.y0, box.y1, box.x0, box.x1, last.step);
    };
    if (shared > 0) {
      if (unchanged(last.boxes_up_to[shared - 1])) {
        taken = shared;
      } else if (shared > 1 && unchanged(last.boxes_up_to[shared - 2])) {
        taken = shared - 1;
      }
    }
  }
  last.shown.resize(taken);
  last.shown_up_to.resize(taken);
  last.boxes_up_to.resize(taken);
  for (std::size_t g = taken; g < glyphs.size(); ++g) {
    InkBox box = atlas_.glyph_box(glyphs[g], ink);
    if (g > 0) box.join(last.boxes_up_to[g - 1]);
    last.boxes_up_to.push_back(box);
  }
  last.step = step_;
  Judgement judgement = judge_ink<false>(
      InkTiling::kGlyphBands, judged_label_parts_,
      [&](auto part) { atlas_.text_parts(glyphs.subspan(taken), ink, part); }, std::int32_t(taken),
      &last.shown);
  if (taken > 0) show_part(judgement, last.shown_up_to[taken - 1]);
  for (std::size_t g = taken; g < last.shown.size(); ++g) {
    PartShown up_to = last.shown[g];
    if (g > 0) {
      up_to = last.shown_up_to[g - 1];
      up_to.join(last.shown[g]);
    }
    last.shown_up_to.push_back(up_to);
  }
  last.valid = true;
  if (glyphs.size() > kGlyphBandBytes && judgement.shows()) keep_glyph_bands(judgement);
  return judgement;
}

Judgement InkJudge::judge_kept_label(std::span<const GlyphLayout::Placed> glyphs,
                                     const TextInk& ink) {
  return judge_ink<true>(InkTiling::kGlyphBands, judged_label_parts_,
                         [&](auto part) { atlas_.text_parts(glyphs, ink, part); });
}

// Keeps the bands of each glyph of the long label judged last aside.
void InkJudge::keep_glyph_bands(Judgement& judgement) {
  judgement.remade.glyph_bands_aside = true;
  judgement.remade.ink_tiles = record_.glyph_bands.size();
  const std::vector<PartShown>& shown = last_label_.shown;
  for (std::size_t g = 0; g < shown.size(); ++g) {
    record_.glyph_bands.push_back(std::uint8_t(glyph_band_byte(shown[g].ink_tiles, g)));
  }
}

void InkJudge::note_colour(const Judgement& judgement, OpaqueColour colour) {
  if (judgement.shows() && judgement.kept_count == 0) record_.any_remade = true;
  std::vector<OpaqueColour>& colours = record_.ink_colours;
  if (colours.size() < ColourMarks::kMostColours &&
      std::find(colours.begin(), colours.end(), colour) == colours.end()) {
    colours.push_back(colour);
  }
}

// Judging discs and labels of glyphs with ink against the mask of what later
// operations paint opaque, from their ink as bits, 64 pixels at a time.
// Shapes are kept (their chunks that show) while the record has room and no
// crowded ring was met; after that they are remade when painted, and what
// their parts showed is remembered so that the same part at the same place
// is not judged again while the mask under it has not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/paint_list.h"
#include "picture/visible/change_stamps.h"
#include "picture/visible/coverage_mask.h"
#include "picture/visible/glyph_layout.h"
#include "picture/visible/ink_atlas.h"
#include "picture/visible/ink_chunk.h"
#include "picture/visible/part_memory.h"
#include "picture/visible/shown_record.h"

class InkJudge {
 public:
  /// Judges against `mask`, keeping what shows in `record` while the kept
  /// runs and chunks stay below `kept_run_budget` runs.
  InkJudge(CoverageMask& mask, InkAtlas& atlas, ShownRecord& record, std::size_t kept_run_budget)
      : mask_(mask), atlas_(atlas), record_(record), kept_run_budget_(kept_run_budget) {}

  /// What shows of a disc, judged from the ink of its radius when it has
  /// one; whole otherwise. The mask then takes its opaque pixels.
  Judgement judge_disc(const DiscOp& disc);
  /// What shows of a text whose glyphs all have ink, judged from them;
  /// whole, masking nothing, otherwise.
  Judgement judge_text(const TextOp& text);
  /// Whether the record still takes kept runs and chunks.
  bool keeping() const {
    return record_.runs.size() + kRunsPerVisibleChunk * record_.chunks.size() < kept_run_budget_;
  }

 private:
  // Where a part of a label or disc lay when last judged, which of its
  // first 64 chunks showed nothing, and, for a shape remade, what it showed
  // and the judging step then.
  struct JudgedPart {
    PlacedInk placed;
    std::uint64_t hidden_chunks = 0;
    bool shown_known = false;
    std::uint64_t step = 0;
    RowInterval rows;
    std::uint64_t ink_tiles = 0;
  };
  // What a part of a shape remade showed.
  struct PartShown {
    RowInterval rows;
    std::uint64_t ink_tiles = 0;
    void join(const PartShown& other);
  };
  // The label judged last, when remade: what each glyph showed, what its
  // glyphs up to each showed together, and the box of their ink.
  struct JudgedLabel {
    bool valid = false;
    std::uint64_t step = 0;  // the judging step before its glyphs were judged
    std::vector<PartShown> shown;
    std::vector<PartShown> shown_up_to;
    std::vector<InkBox> boxes_up_to;
  };
  // The pixels a shape paints opaque in up to 64 columns of a row, masked
  // once the whole shape is judged.
  struct OpaqueBits {
    std::int32_t y;
    std::int32_t x;
    std::uint64_t bits;
  };

  bool keeping_ink() const { return !crowded_ && keeping(); }
  template <bool kKeep, typename Parts>
  Judgement judge_ink(InkTiling tiling, PartMemory<JudgedPart>& judged, Parts parts,
                      std::int32_t first_part = 0, std::vector<PartShown>* shown = nullptr);
  void mask_opaque_bits(bool keeping_chunks);
  Judgement judge_label(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                        bool follows_label);
  Judgement judge_kept_label(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink);
  void keep_glyph_bands(Judgement& judgement);
  void note_colour(const Judgement& judgement, OpaqueColour colour);

  CoverageMask& mask_;
  InkAtlas& atlas_;
  ShownRecord& record_;
  const std::size_t kept_run_budget_;
  std::vector<OpaqueBits> opaque_bits_;  // of the shape being judged
  PartMemory<JudgedPart> judged_label_parts_;
  PartMemory<JudgedPart> judged_disc_parts_;
  GlyphLayout layout_;  // the labels judged, laid out
  JudgedLabel last_label_;
  // The centre of the discs judged last, how many in a row were, and
  // whether kCrowdedDiscs ever were: then no disc or label is kept.
  PixelPoint disc_centre_;
  std::size_t discs_at_centre_ = 0;
  bool crowded_ = false;
  // The steps at which the mask changed, kept from the first shape judged
  // for painting remade.
  std::optional<ChangeStamps> mask_changes_;
  std::uint64_t step_ = 0;
};

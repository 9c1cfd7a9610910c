#include "picture/visible/visible_painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "picture/mapped_room.h"
#include "picture/shapes.h"
#include "picture/text.h"
#include "picture/visible/change_stamps.h"
#include "picture/visible/colour_marks.h"
#include "picture/visible/coverage_mask.h"

// Painting only what stays visible.
//
// Every shape is painted over what is already there, and a pixel that a
// shape writes outright (full coverage) no longer depends on anything painted
// before it. So a shape all of whose pixels are written outright by shapes
// painted after it (or by the pane fill that follows the graph) leaves no
// trace in the picture, and leaving it out changes no byte. The same holds
// for any row of a shape; a row with any pixel left over is painted whole,
// since painting its hidden pixels too is harmless: the later shapes
// overwrite them.
//
// A first pass walks the shapes in reverse painting order with a mask of the
// pixels that the shapes already walked write outright. It keeps the runs of
// each shape's pixels that are not masked (or, once its store is full, the
// rows that hold them); a second pass paints those in painting order. Lines
// are first judged by cheap bounds of their outline: a line, or a row of it,
// is hidden when every pixel it may touch is masked, and only its rows that
// may show are rasterised. Labels and discs are judged from their ink as
// bits, 64 pixels at a time. Once every pixel that any stroke of the list
// could reach is masked, the strokes still ahead of the walk are passed over
// without being made: the list bounds where its strokes' ends lie, and a
// stroke's pixels lie within that bound widened by the stroke's reach beyond
// its ends (half its width and the rounding of its outline's corners) and
// half a pixel's diagonal.
//
// Texts can fail (a missing face, a glyph that cannot be rasterised), and a
// failure must end the painting after the operations before it were painted,
// as the plain painter leaves them. A text of digits only is judged from the
// ink of the ten digits, made once for its look, and cannot fail once they
// are made. Any other text, or one whose digits cannot be made, is painted
// whole and masks nothing; that is only exact while nothing after it was
// masked, so it must come after every masking operation (as the verdict
// does); otherwise the list is painted in order, unculled. Fills and discs
// too large for a kept ink are painted whole.
namespace {

// Kept chunks from which the nodes' painting keeps colour marks: with fewer,
// the marks' memory costs more than the blends they spare (a triangle's or a
// thousand nodes' labels seldom paint a pixel the colour it holds).
constexpr std::size_t kMarksFromKeptChunks = 4096;

// Where a label or disc made again shows, in 64 bits, each standing for a
// part of its ink. A label's parts are the 8-row bands of each glyph; a
// disc's (one chunk wide) are its 8-row bands cut into 8-column groups. Rows
// from 56 on share the last band, and glyphs from the eighth on share the
// eighth's bits. All pixels of a part whose bit is set are painted again:
// those of them that are hidden are painted over later, so what shows is
// the same.
enum class InkTiling { kGlyphBands, kBandGroups };

std::int32_t ink_band(std::int32_t row) { return std::min(row / 8, 7); }

// Bit i of the result is set when byte i of `cells` is not zero.
std::uint64_t nonzero_bytes(std::uint64_t cells) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  const std::uint64_t high = (((cells & kLow7) + kLow7) | cells) & ~kLow7;
  return ((high >> 7) * 0x0102040810204080u) >> 56;
}

// Byte i of the result is 0xff when bit i of `bytes` (0 to 255) is set.
constexpr std::array<std::uint64_t, 256> kSpreadBytes = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    for (std::size_t i = 0; i < 8; ++i) {
      if ((b >> i) & 1) table[b] |= std::uint64_t{0xff} << (8 * i);
    }
  }
  return table;
}();

// The bits that the showing `cells` of a chunk of part `part` set.
std::uint64_t tiles_showing(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                            std::uint64_t cells) {
  if (tiling == InkTiling::kGlyphBands) {
    return std::uint64_t{1} << (std::min(part, 7) * 8 + ink_band(chunk.row));
  }
  return nonzero_bytes(cells) << (8 * ink_band(chunk.row));
}

// The cells of a chunk of part `part` that the set bits of `tiles` let paint.
std::uint64_t tiled_cells(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                          std::uint64_t tiles) {
  if (tiling == InkTiling::kGlyphBands) {
    return (tiles >> (std::min(part, 7) * 8 + ink_band(chunk.row))) & 1 ? ~std::uint64_t{0} : 0;
  }
  return kSpreadBytes[(tiles >> (8 * ink_band(chunk.row))) & 0xff];
}

// The bits below bit n (0 to 64) of a word.
std::uint64_t low_bits(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The rows from `first` to `end` - 1 of a shape; rows outside them are
// written outright by later painting. Empty when end is 0.
struct Rows {
  std::uint16_t first = 0;
  std::uint16_t end = 0;
  bool empty() const { return end == 0; }
  void add(std::int32_t y) {
    if (empty()) {
      first = std::uint16_t(y);
      end = std::uint16_t(y + 1);
    } else {
      first = std::min(first, std::uint16_t(y));
      end = std::max(end, std::uint16_t(y + 1));
    }
  }
};

// A run of pixels that shows, kept from the walk back for the painting: row,
// first column, length and blend level (1 to 256).
struct KeptRun {
  std::uint16_t y;
  std::uint16_t x;
  std::uint16_t len;
  std::uint16_t level;
};

// The inks of labels and discs met, by number: the ten digits' squares of
// each text look, and the disc of each radius.
using InkStarts = std::vector<const InkChunk*>;

// A chunk of a label's or disc's ink that shows, kept from the walk back for
// the painting, in 16 bytes: its cells that show, which chunk of which ink
// it is (up to kMostInks inks), and the canvas pixel of its first cell (row
// 0 to 899, column -63 to 799).
constexpr int kMostInks = 1 << 12;
class KeptChunk {
 public:
  KeptChunk() = default;
  KeptChunk(int ink, std::uint32_t index, std::uint64_t cells, std::int32_t y, std::int32_t x)
      : cells_(cells),
        index_(index),
        place_(std::uint32_t(y) << 22 | std::uint32_t(x + 64) << 12 | std::uint32_t(ink)) {}

  std::uint64_t cells() const { return cells_; }
  const InkChunk& chunk(const InkStarts& inks) const {
    return inks[place_ & (kMostInks - 1)][index_];
  }
  std::int32_t y() const { return std::int32_t(place_ >> 22); }
  std::int32_t x() const { return std::int32_t((place_ >> 12) & 1023) - 64; }

 private:
  static_assert(kCanvasHeight <= 1024 && kCanvasWidth + 64 <= 1024);
  std::uint64_t cells_;
  std::uint32_t index_;
  std::uint32_t place_;  // row, column + 64 and ink, in 10, 10 and 12 bits
};
// A kept chunk counts as this many runs against the budget of kept runs.
constexpr std::size_t kRunsPerKeptChunk = sizeof(KeptChunk) / sizeof(KeptRun);

// What is kept, in blocks that never move: the store grows without copying
// what it holds, and touches no more memory than it needs. The first block,
// of 128 KiB, is of small pages, each taken when first used, so that a small
// graph keeps little; the blocks after it, of 2 MiB, are of huge pages, one
// page fault each where small pages take 512 (at 1,000 nodes, about 900
// page faults fewer).
template <typename Kept>
class KeptStore {
  static_assert(std::is_trivially_default_constructible_v<Kept> &&
                std::is_trivially_copyable_v<Kept> && std::is_trivially_destructible_v<Kept>);

 public:
  KeptStore() = default;
  KeptStore(const KeptStore&) = delete;
  KeptStore& operator=(const KeptStore&) = delete;

  std::size_t size() const { return size_; }
  // Inlined where things are kept, in the walk's innermost loops.
  [[gnu::always_inline]] void push_back(const Kept& kept) {
    if (next_ == end_) add_block();
    *next_++ = kept;
    ++size_;
  }
  const Kept& operator[](std::size_t i) const {
    if (i < kFirstItems) return blocks_[0].items[i];
    i -= kFirstItems;
    return blocks_[1 + i / kBlockItems].items[i % kBlockItems];
  }

 private:
  // As many as fit in 128 KiB, and in a huge page: a huge page backs only
  // memory that is asked for whole.
  static constexpr std::size_t kFirstItems = (std::size_t{128} << 10) / sizeof(Kept);
  static constexpr std::size_t kBlockItems = MappedRoom::kHugePage / sizeof(Kept);

  struct Block {
    MappedRoom room;
    Kept* items;  // an array of the block's items, made where the room lies
  };

  void add_block() {
    const bool first = blocks_.empty();
    const std::size_t count = first ? kFirstItems : kBlockItems;
    MappedRoom room(count * sizeof(Kept), first ? PageSize::kSmall : PageSize::kHuge);
    // Trivial items are made without a write, so no page is touched before
    // it is used.
    Kept* const items = ::new (static_cast<void*>(room.data())) Kept[count];
    blocks_.push_back(Block{std::move(room), items});
    next_ = items;
    end_ = items + count;
  }

  std::vector<Block> blocks_;
  Kept* next_ = nullptr;  // where the next item goes, in the last block
  Kept* end_ = nullptr;   // the end of the last block
  std::size_t size_ = 0;
};

// What shows of one shape: its kept runs (a line's) or kept chunks (a
// label's or disc's) from `first_run` on, or, once the budget of kept runs is
// spent, the rows to paint it in again.
struct Showing {
  std::uint32_t first_run = 0;
  std::uint32_t run_count = 0;  // runs or chunks
  Rows rows;
  // For a shape made again: whether any pixel it writes outright shows; when
  // none does, its outright spans are left out of the painting.
  bool opaque_shows = false;
  // Painted whole, as made: a fill, a text not judged, a disc too large.
  bool whole = false;
  // For a label or disc made again: the parts of its ink that show (see
  // InkTiling); only those are painted again.
  std::uint64_t ink_tiles = 0;
  bool shows() const { return whole || !rows.empty(); }
};

// The columns a shape's ink reaches (from `first` to `end` - 1, relative to
// its origin), and its first and last rows.
struct InkExtent {
  std::int32_t first = 0;
  std::int32_t end = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
};

InkExtent ink_extent(std::span<const InkChunk> chunks) {
  constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
  InkExtent extent{kNone, 0, kNone, 0};
  for (const InkChunk& chunk : chunks) {
    if (chunk.ink == 0) continue;
    extent.first = std::min(extent.first, chunk.column + std::countr_zero(chunk.ink));
    extent.end = std::max(extent.end, chunk.column + 64 - std::countl_zero(chunk.ink));
    extent.first_row = std::min(extent.first_row, chunk.row);
    extent.last_row = std::max(extent.last_row, chunk.row);
  }
  if (extent.first > extent.end) extent.first = extent.end;
  if (extent.first_row > extent.last_row) extent.first_row = extent.last_row;
  return extent;
}

// A part of a shape as it was last painted: where, in what colour, which of
// its bands (see InkTiling) were painted (or passed over as changing
// nothing), whether its outright pixels were, and at which painting step.
struct PaintedPart {
  const InkChunk* ink = nullptr;
  std::int64_t left = 0;
  std::int64_t top = 0;
  Colour colour;
  std::uint64_t tiles = 0;
  bool opaque = false;
  std::uint64_t step = 0;
};

// A pixel's centre lies within half its diagonal of any point of the pixel.
constexpr double kHalfPixelDiagonal = 0.7071067811865476;

// The ink of a disc of one radius, with its origin at the top-left corner of
// the disc's square, and its number among the inks.
struct DiscInk {
  std::int32_t radius = 0;
  std::vector<InkChunk> chunks;
  int ink = 0;
};

// The ten digits of one text look, as ink, and the number of the ink of
// digit 0 (digit d is first + d); no digits when they cannot be drawn.
struct DigitInk {
  const TextLook* look = nullptr;
  std::optional<DigitText> digits;
  int first = 0;
};

bool only_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

DrawResult paint_visible(Canvas& canvas, const PaintList& list, VisibleCounts* counts,
                         std::size_t kept_run_budget) {
  VisibleCounts local;
  VisibleCounts& tally = counts != nullptr ? *counts : local;
  tally = VisibleCounts{};
  const std::size_t total = list.size();

  // What shows of each operation walked, last first: entry w stands for
  // operation total - 1 - w. Strokes the walk did not reach are hidden. Kept
  // in blocks, so that growing it never copies what it holds.
  std::deque<Showing> walked;
  KeptStore<KeptRun> kept;
  KeptStore<KeptChunk> kept_chunks;
  InkStarts ink_starts;  // where each ink met lies
  // Runs, with each kept chunk counted as runs of the same size.
  const auto kept_size = [&kept, &kept_chunks] {
    return kept.size() + kRunsPerKeptChunk * kept_chunks.size();
  };

  // Walk back from the last operation.
  CoverageMask mask;
  // Whether any operation walked may have masked a pixel.
  bool masked_any = false;
  ShapeRasteriser shapes;
  // Keeps the runs of a line's row that show (while the store has room), and
  // masks the pixels it writes outright, 64 at a time. The pixels of a line
  // are its own in each row, so each word's outright pixels are masked as
  // soon as the word is judged; where nothing of a line shows, its pixels
  // were all masked already. A run kept is of pixels of one level; the
  // runs of a row come from the left, so one that goes on where the last
  // ended, at its level, extends it.
  const auto judge_row = [&mask, &kept](const RowInk& row, bool keep, Showing& showing) {
    const std::int32_t y = row.y;
    const std::uint64_t* const covered = mask.row_words(y);
    bool row_shows = false;
    KeptRun run{};  // the run being gathered, if len > 0
    for (std::int32_t w = row.first_word; w < row.end_word; ++w) {
      const std::uint64_t ink = row.ink[std::size_t(w)];
      if (ink == 0) continue;
      const std::uint64_t outright = row.outright[std::size_t(w)];
      std::uint64_t shows = ink & ~covered[w];
      if (shows != 0) {
        row_shows = true;
        if (!keep) {
          // Only whether the row shows is wanted, and whether its outright
          // pixels do.
          showing.opaque_shows = showing.opaque_shows || (shows & outright) != 0;
          shows = 0;
        }
      }
      while (shows != 0) {
        const int first = std::countr_zero(shows);
        const auto x = std::int32_t(w * 64 + first);
        const std::uint16_t level = row.level[std::size_t(x)];
        // The pixels from `first` on that show at the same level.
        int end = first + 1;
        if (level >= 256) {
          end = first + std::countr_one((shows & outright) >> first);
        } else {
          while (end < 64 && ((shows >> end) & 1) != 0 &&
                 row.level[std::size_t(w * 64 + end)] == level) {
            ++end;
          }
        }
        const auto len = std::uint16_t(end - first);
        if (run.len > 0 && run.x + run.len == x && run.level == level) {
          run.len = std::uint16_t(run.len + len);
        } else {
          if (run.len > 0) kept.push_back(run);
          run = KeptRun{std::uint16_t(y), std::uint16_t(x), len, level};
        }
        shows &= ~(low_bits(end) & ~low_bits(first));
      }
      if (outright != 0) mask.cover_word(y, w, outright);
    }
    if (run.len > 0) kept.push_back(run);
    if (row_shows) showing.rows.add(y);
  };
  // Labels and discs are judged from their ink as bits, 64 pixels at a
  // time, against the mask's bits, without making their spans; `ink` calls
  // its argument with each part's chunks and the canvas pixel of the part's
  // origin. The glyphs of a label may overlap, and a later glyph paints over
  // an earlier one, so a shape's outright pixels are masked once all of it
  // is judged. What it keeps is its chunks that show, each with its cells
  // that show.
  // The extent of each ink met (ten digits and a disc, or a few more).
  std::vector<std::pair<const InkChunk*, InkExtent>> extents;
  const auto extent_of = [&extents](std::span<const InkChunk> chunks) {
    for (const auto& [ink, extent] : extents) {
      if (ink == chunks.data()) return extent;
    }
    extents.emplace_back(chunks.data(), ink_extent(chunks));
    return extents.back().second;
  };
  struct OutrightBits {
    std::int32_t y;
    std::int32_t x;
    std::uint64_t bits;
  };
  std::vector<OutrightBits> outright;
  // Where the parts of the last label and the last disc judged lay, and
  // which of their first 64 chunks showed nothing. A part with the same ink
  // at the same place as the same part of the shape of its kind judged
  // before (on a crowded ring, most are) has its outright pixels masked
  // already, and its chunks that showed nothing then show nothing now: the
  // mask only grows. Where, besides, the mask did not change under the part
  // since (the steps at which it changed are kept by 8 by 8 blocks), the
  // part shows just as it did then, and what it showed is taken over without
  // a look at its chunks; that is kept for shapes that are made again when
  // painted. (Had the mask changed, the part would show no more than then,
  // and painting its hidden pixels too would do no harm.)
  struct PartPlace {
    const InkChunk* ink = nullptr;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::uint64_t hidden_chunks = 0;
    // What the part showed, when it was judged for painting made again.
    bool shown_known = false;
    std::uint64_t step = 0;
    Rows rows;
    bool opaque_shows = false;
    std::uint64_t ink_tiles = 0;
    bool same_place(const PartPlace& other) const {
      return ink == other.ink && left == other.left && top == other.top;
    }
  };
  std::vector<PartPlace> last_label_parts;
  std::vector<PartPlace> last_disc_parts;
  // Made at the first shape judged for painting made again.
  std::optional<ChangeStamps> mask_changes;
  std::uint64_t judge_step = 0;
  const auto judge_ink = [&](InkTiling tiling, std::vector<PartPlace>& last_parts, auto ink) {
    Showing showing;
    const bool keep = kept_size() < kept_run_budget;
    if (!keep && !mask_changes) mask_changes.emplace();
    showing.first_run = std::uint32_t(kept_chunks.size());
    outright.clear();
    std::int32_t part = -1;
    ink([&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int ink_number) {
      ++part;
      ++judge_step;
      PartPlace place;
      place.ink = chunks.data();
      place.left = left;
      place.top = top;
      const auto index = std::size_t(part);
      if (index == last_parts.size()) last_parts.emplace_back();
      PartPlace& before = last_parts[index];
      const bool masked_before = before.same_place(place);
      if (masked_before && before.shown_known && !keep) {
        const InkExtent extent = extent_of(chunks);
        if (!mask_changes->changed_since(top + extent.first_row, top + extent.last_row + 1,
                                         left + extent.first, left + extent.end, before.step)) {
          if (!before.rows.empty()) {
            showing.rows.add(before.rows.first);
            showing.rows.add(before.rows.end - 1);
          }
          showing.opaque_shows = showing.opaque_shows || before.opaque_shows;
          showing.ink_tiles |= before.ink_tiles;
          before.step = judge_step;
          return;
        }
      }
      const std::uint64_t known_hidden = masked_before ? before.hidden_chunks : 0;
      place.shown_known = !keep;
      place.step = judge_step;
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
        std::uint64_t showing_cells = chunk.ink & ~mask.bits_at(cy, cx);
        if (chunk.outright != 0 && !masked_before) outright.push_back({cy, cx, chunk.outright});
        if (showing_cells == 0) {
          place.hidden_chunks |= bit;
          continue;
        }
        place.rows.add(cy);
        if (!keep) {
          place.opaque_shows = place.opaque_shows || (showing_cells & chunk.outright) != 0;
          place.ink_tiles |= tiles_showing(tiling, part, chunk, showing_cells);
          continue;
        }
        kept_chunks.push_back(
            KeptChunk(ink_number, std::uint32_t(&chunk - chunks.data()), showing_cells, cy, cx));
      }
      if (!place.rows.empty()) {
        showing.rows.add(place.rows.first);
        showing.rows.add(place.rows.end - 1);
      }
      showing.opaque_shows = showing.opaque_shows || place.opaque_shows;
      showing.ink_tiles |= place.ink_tiles;
      before = place;
    });
    last_parts.resize(std::size_t(part + 1));
    // The shape's outright pixels are masked after it, as a step of their
    // own. The changes are kept only once shapes are judged for painting
    // made again: only then is what a part showed taken over, and from then
    // on every shape is.
    ++judge_step;
    for (const OutrightBits& o : outright) {
      if (keep) {
        mask.cover_bits(o.y, o.x, o.bits);
      } else if (const std::uint64_t added = o.bits & ~mask.bits_at(o.y, o.x); added != 0) {
        const int first = std::countr_zero(added);
        mask_changes->changed_run(o.y, std::int64_t{o.x} + first,
                                  64 - std::countl_zero(added) - first, judge_step);
        mask.cover_bits(o.y, o.x, o.bits);
      }
    }
    if (keep) showing.run_count = std::uint32_t(kept_chunks.size() - showing.first_run);
    return showing;
  };

  // The inks of discs and digits, made when first met; their chunks never
  // move.
  std::deque<DiscInk> disc_inks;
  std::deque<DigitInk> digit_inks;
  // The ink of discs of `radius`, or nothing when such a disc is too large
  // for its square to lie on the canvas (its ink would be cut) or the inks
  // are used up.
  const auto disc_ink = [&](std::int32_t radius) -> const DiscInk* {
    radius = std::max(radius, 0);
    for (const DiscInk& ink : disc_inks) {
      if (ink.radius == radius) return &ink;
    }
    if (2 * std::int64_t{radius} + 1 > std::min(kCanvasWidth, kCanvasHeight) ||
        ink_starts.size() + 1 > std::size_t(kMostInks)) {
      return nullptr;
    }
    DiscInk& ink = disc_inks.emplace_back();
    ink.radius = radius;
    for (const Span& s : shapes.disc({radius, radius}, radius)) {
      add_ink_run(ink.chunks, s.y, s.x, s.len, blend_level(s.coverage));
    }
    ink.ink = int(ink_starts.size());
    ink_starts.push_back(ink.chunks.data());
    return &ink;
  };
  // The digits of `look`, made when first asked for.
  const auto digit_ink = [&](const TextLook& look) -> const DigitInk& {
    for (const DigitInk& ink : digit_inks) {
      if (ink.look == &look) return ink;
    }
    DigitInk& ink = digit_inks.emplace_back();
    ink.look = &look;
    if (ink_starts.size() + 10 > std::size_t(kMostInks)) return ink;
    auto made = DigitText::make(look);
    if (!made) return ink;
    ink.digits.emplace(std::move(made).value());
    ink.first = int(ink_starts.size());
    ink.digits->for_each_glyph(
        "0123456789", 0, 0, [&](std::span<const InkChunk> chunks, std::int64_t, std::int64_t, int) {
          ink_starts.push_back(chunks.data());
        });
    return ink;
  };
  // The parts of a disc (its one ink) and of a text of digits (its glyphs),
  // each given to visit(chunks, left, top, ink): the walk that judges them
  // and the painting that makes them again lay them out alike.
  const auto disc_parts = [](const DiscOp& disc, const DiscInk& ink, auto visit) {
    visit(std::span<const InkChunk>(ink.chunks), std::int64_t{disc.centre.x} - ink.radius,
          std::int64_t{disc.centre.y} - ink.radius, ink.ink);
  };
  const auto text_parts = [](const TextOp& text, const DigitInk& ink, auto visit) {
    ink.digits->for_each_glyph(
        text.text(), text.at().x, text.at().y,
        [&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int digit) {
          visit(chunks, left, top, ink.first + digit);
        });
  };
  // A line is first judged by cheap bounds of its outline, band by band
  // (eight rows): a band whose pixels within its bounds are all masked is
  // hidden, and so is each row of the other bands whose pixels within the
  // band's bounds are. Only the rows left are rasterised and judged.
  std::vector<std::int32_t> open_line_rows;
  RowInk line_row;
  const auto judge_line = [&](PixelPoint a, PixelPoint b, std::uint32_t width) {
    open_line_rows.clear();
    for (const RowReach& band : shapes.stroke_reach(a, b, width, CoverageMask::kBand)) {
      if (mask.band_full(band.y, band.outer_x0, band.outer_x1)) continue;
      const std::int32_t end = std::min(band.y + CoverageMask::kBand, kCanvasHeight);
      for (std::int32_t y = band.y; y < end; ++y) {
        if (!mask.covered(y, band.outer_x0, band.outer_x1 - band.outer_x0)) {
          open_line_rows.push_back(y);
        }
      }
    }
    Showing showing;
    if (open_line_rows.empty() || !shapes.take_stroke(a, b, width)) return showing;
    const bool keep = kept_size() < kept_run_budget;
    showing.first_run = std::uint32_t(kept.size());
    for (const std::int32_t y : open_line_rows) {
      if (shapes.stroke_row_ink(y, line_row, mask.row_words(y))) judge_row(line_row, keep, showing);
    }
    if (keep) showing.run_count = std::uint32_t(kept.size() - showing.first_run);
    return showing;
  };

  // The colours of the discs and texts judged (the first few), for the
  // marks of the painting, and whether any of them is made again.
  std::vector<Colour> ink_colours;
  const auto note_colour = [&ink_colours](Colour colour) {
    if (ink_colours.size() == ColourMarks::kMostColours) return;
    for (const Colour& c : ink_colours) {
      if (c.red == colour.red && c.green == colour.green && c.blue == colour.blue) return;
    }
    ink_colours.push_back(colour);
  };
  bool any_made_again = false;
  const auto note_ink = [&](const Showing& showing, Colour colour) {
    note_colour(colour);
    if (showing.shows() && showing.run_count == 0) any_made_again = true;
  };

  PaintOp op;
  bool watching = false;  // whether the strokes' reach is watched
  for (std::size_t index = total; index-- > 0;) {
    if (watching && mask.watched_all_covered()) {
      // No stroke can show any more: those before this one are passed over.
      const std::size_t first = list.strokes_from(index);
      if (first == 0) break;
      if (first <= index) {
        walked.resize(walked.size() + (index - first + 1));
        index = first;
        continue;
      }
    }
    list.op(index, op);
    Showing showing;
    switch (op.kind) {
      case PaintOp::Kind::kNothing:
        ++tally.strokes;
        break;
      case PaintOp::Kind::kStroke: {
        ++tally.strokes;
        if (!watching) {
          watching = true;
          const StrokeBounds bounds = list.stroke_bounds();
          mask.watch_disc(bounds.centre_x, bounds.centre_y,
                          bounds.radius + stroke_outline_reach(bounds.widest) + kHalfPixelDiagonal);
          mask.track_bands();
        }
        showing = judge_line(op.stroke.a, op.stroke.b, op.stroke.width);
        masked_any = true;
        break;
      }
      case PaintOp::Kind::kDisc:
        ++tally.node_parts;
        if (const DiscInk* ink = disc_ink(op.disc.radius); ink != nullptr) {
          showing = judge_ink(InkTiling::kBandGroups, last_disc_parts,
                              [&](auto part) { disc_parts(op.disc, *ink, part); });
          note_ink(showing, op.disc.colour);
          masked_any = true;
        } else {
          showing.whole = true;  // discs cannot fail: exact wherever they lie
        }
        break;
      case PaintOp::Kind::kText: {
        ++tally.node_parts;
        const DigitInk* ink = only_digits(op.text.text()) ? &digit_ink(op.text.look()) : nullptr;
        if (ink != nullptr && ink->digits) {
          showing = judge_ink(InkTiling::kGlyphBands, last_label_parts,
                              [&](auto part) { text_parts(op.text, *ink, part); });
          note_ink(showing, op.text.look().colour);
          masked_any = true;
        } else if (!masked_any) {
          showing.whole = true;
        } else {
          // A text that may fail, painted before what hides other shapes.
          tally = VisibleCounts{};
          return paint_in_order(canvas, list);
        }
        break;
      }
      case PaintOp::Kind::kFill: {
        const Pane& pane = op.fill.pane;
        const std::int32_t x0 = std::max(pane.x0, 0);
        const std::int32_t x1 = std::min(pane.x1, kCanvasWidth);
        for (std::int32_t y = std::max(pane.y0, 0); y < std::min(pane.y1, kCanvasHeight); ++y) {
          if (x0 < x1) mask.cover(y, x0, x1 - x0);
        }
        showing.whole = true;
        masked_any = true;
        break;
      }
    }
    walked.push_back(showing);
  }
  tally.culled = true;
  tally.strokes_judged = tally.strokes;
  tally.strokes = total - walked.size() + tally.strokes;  // those not reached are strokes

  // Paint what shows, in painting order: the kept runs, or the shape made
  // again within its showing rows.
  const auto paint_kept = [&](const Showing& showing, Colour colour) {
    for (std::uint32_t r = 0; r < showing.run_count; ++r) {
      const KeptRun& run = kept[showing.first_run + r];
      blend_run_on_canvas(canvas, run.y, run.x, run.len, colour, run.level);
    }
  };
  // A line made again: its spans within the showing rows, less the outright
  // ones when none of those shows.
  const auto paint_made = [&canvas](std::span<const Span> made, const Showing& showing,
                                    Colour colour) {
    for (const Span& s : made) {
      if (s.y < showing.rows.first || s.y >= showing.rows.end) continue;
      const int level = blend_level(s.coverage);
      if (level >= 256 && !showing.opaque_shows) continue;
      blend_run_on_canvas(canvas, s.y, s.x, s.len, colour, level);
    }
  };
  // The colours that the pixels hold, marked once any node is made again,
  // and kept up from then on while the nodes are painted, with the steps at
  // which the canvas changed: each disc and each glyph of a label painted is
  // a step. Every write to the canvas from then on must be stamped, or a
  // band passed over because nothing under it changed could be wrong.
  std::optional<ColourMarks> marks;
  std::optional<ChangeStamps> stamps;  // made with the marks
  std::uint64_t step = 0;
  // Blends the cells of a chunk whose first cell is canvas pixel (x, y) in
  // `colour`, whose marks are in `slot`. With marks kept, the pixels that
  // hold the colour already are passed over (on a crowded ring, most of
  // them) and the marks record the rest; with stamps kept, the pixels that
  // change are stamped. Each pixel has its level, and the pixels of a chunk
  // are distinct, so they are blended one by one, in any order; the
  // outright ones, which come in long runs, are written a run at a time.
  const auto blend_cells = [&](const InkChunk& chunk, std::uint64_t cells, std::int32_t y,
                               std::int32_t x, Colour colour, int slot) {
    if (marks) {
      cells &= ~marks->holding(slot, y, x);
      if (cells == 0) return;
      marks->painted(slot, y, x, cells, cells & chunk.outright);
    }
    std::uint8_t* const row = canvas.row(y);
    for (std::uint64_t blended = cells & ~chunk.outright; blended != 0; blended &= blended - 1) {
      const int bit = std::countr_zero(blended);
      const int level = chunk.levels[std::size_t(bit)];
      std::uint8_t* const p = row + (std::ptrdiff_t{x} + bit) * 3;
      const std::uint8_t red = blend_channel(p[0], colour.red, level);
      const std::uint8_t green = blend_channel(p[1], colour.green, level);
      const std::uint8_t blue = blend_channel(p[2], colour.blue, level);
      if (red != p[0] || green != p[1] || blue != p[2]) {
        p[0] = red;
        p[1] = green;
        p[2] = blue;
        if (stamps) stamps->changed(y, x + bit, step);
      }
    }
    for (std::uint64_t opaque = cells & chunk.outright; opaque != 0;) {
      const int first = std::countr_zero(opaque);
      const int end = first + std::countr_one(opaque >> first);
      blend_run_on_canvas(canvas, y, x + first, end - first, colour, 256);
      if (stamps) stamps->changed_run(y, x + first, end - first, step);
      opaque &= ~low_bits(end);
    }
  };
  // A label or a disc made again from its ink: its cells within the parts
  // that show, less the outright ones when none of those shows. `part`
  // counts the glyphs of a label; `last` is how the same part of the last
  // label or disc was painted.
  //
  // A band of the part painted in the same colour at the same place as
  // before, where no pixel changed since before that painting (which thus
  // changed nothing), changes nothing again, and is passed over. On a
  // crowded ring, the same digits of the labels at one place meet the same
  // pixels again and again, and those soon stop changing.
  const auto paint_ink = [&](InkTiling tiling, std::int32_t part, std::span<const InkChunk> chunks,
                             std::int64_t left, std::int64_t top, const Showing& showing,
                             Colour colour, PaintedPart& last) {
    const int slot = marks->slot_of(colour);
    ++step;
    // Only the chunks of bands with a part that shows are looked at; chunks
    // come row by row.
    const std::uint64_t tiles = tiling == InkTiling::kGlyphBands
                                    ? (showing.ink_tiles >> (std::min(part, 7) * 8)) & 0xff
                                    : showing.ink_tiles;
    std::uint64_t bands = tiling == InkTiling::kGlyphBands ? tiles : nonzero_bytes(tiles);
    if (last.ink == chunks.data() && last.left == left && last.top == top &&
        last.colour.red == colour.red && last.colour.green == colour.green &&
        last.colour.blue == colour.blue && (last.opaque || !showing.opaque_shows)) {
      const InkExtent extent = extent_of(chunks);
      for (std::uint64_t open = bands; open != 0; open &= open - 1) {
        const int band = std::countr_zero(open);
        const std::uint64_t band_tiles = tiling == InkTiling::kGlyphBands
                                             ? std::uint64_t{1} << band
                                             : (tiles >> (8 * band)) & 0xff;
        const std::uint64_t band_last = tiling == InkTiling::kGlyphBands
                                            ? last.tiles & (std::uint64_t{1} << band)
                                            : (last.tiles >> (8 * band)) & 0xff;
        if ((band_tiles & ~band_last) != 0) continue;
        const std::int64_t y0 = top + 8 * band;
        const std::int64_t y1 = band == 7 ? top + extent.last_row + 1 : y0 + 8;
        if (!stamps->changed_since(y0, y1, left + extent.first, left + extent.end, last.step)) {
          bands &= ~(std::uint64_t{1} << band);
        }
      }
    }
    last = PaintedPart{chunks.data(), left, top, colour, tiles, showing.opaque_shows, step};
    const auto band_start = [&chunks](int band) {
      return std::lower_bound(chunks.begin(), chunks.end(), band * 8,
                              [](const InkChunk& c, std::int32_t row) { return c.row < row; });
    };
    while (bands != 0) {
      const int first_band = std::countr_zero(bands);
      const int end_band = first_band + std::countr_one(bands >> first_band);
      bands &= ~low_bits(end_band);
      const auto to = end_band >= 8 ? chunks.end() : band_start(end_band);
      for (const InkChunk& chunk : std::span<const InkChunk>(band_start(first_band), to)) {
        std::uint64_t cells = showing.opaque_shows ? chunk.ink : chunk.ink & ~chunk.outright;
        cells &= tiled_cells(tiling, part, chunk, showing.ink_tiles);
        const std::int64_t y = top + chunk.row;
        if (cells == 0 || y < 0 || y >= kCanvasHeight) continue;
        // Cut the cells to the canvas's columns.
        const std::int64_t base = left + chunk.column;
        if (base < 0) cells &= base <= -64 ? 0 : ~low_bits(int(-base));
        if (base > kCanvasWidth - 64)
          cells &= base >= kCanvasWidth ? 0 : low_bits(int(kCanvasWidth - base));
        if (cells != 0)
          blend_cells(chunk, cells, std::int32_t(y), std::int32_t(base), colour, slot);
      }
    }
  };
  // The kept chunks of a disc or label, keeping the marks up once there are
  // any.
  const auto paint_kept_node = [&](const Showing& showing, Colour colour) {
    const int slot = marks ? marks->slot_of(colour) : 0;
    ++step;
    for (std::uint32_t c = 0; c < showing.run_count; ++c) {
      const KeptChunk& kept_chunk = kept_chunks[showing.first_run + c];
      blend_cells(kept_chunk.chunk(ink_starts), kept_chunk.cells(), kept_chunk.y(), kept_chunk.x(),
                  colour, slot);
    }
  };

  // Marks are kept while discs and texts made from their ink are painted;
  // any other write to the canvas ends them, and the next such disc or text
  // starts them afresh.
  PaintedPart last_disc;
  std::vector<PaintedPart> last_glyphs;
  const auto start_marks = [&] {
    if (marks) return;
    if (any_made_again) {
      marks.emplace(ink_colours);
      stamps.emplace();
    } else if (kept_chunks.size() >= kMarksFromKeptChunks) {
      marks.emplace(ink_colours);
    }
  };
  const auto end_marks = [&] {
    if (!marks) return;
    marks.reset();
    stamps.reset();
    last_disc = PaintedPart{};
    last_glyphs.clear();
  };
  const auto paint_line = [&](const Showing& showing, const StrokeOp& stroke) {
    ++tally.strokes_painted;
    if (showing.run_count > 0) {
      paint_kept(showing, stroke.colour);
    } else {
      paint_made(
          shapes.stroke(stroke.a, stroke.b, stroke.width, showing.rows.first, showing.rows.end),
          showing, stroke.colour);
    }
  };
  for (std::size_t index = 0; index < total; ++index) {
    const std::size_t w = total - 1 - index;
    if (w >= walked.size() || !walked[w].shows()) continue;
    const Showing& showing = walked[w];
    list.op(index, op);
    switch (op.kind) {
      case PaintOp::Kind::kNothing:
        break;
      case PaintOp::Kind::kStroke:
        end_marks();
        paint_line(showing, op.stroke);
        break;
      case PaintOp::Kind::kDisc: {
        ++tally.node_parts_painted;
        if (showing.whole) {
          end_marks();
          blend_spans(canvas, shapes.disc(op.disc.centre, op.disc.radius), op.disc.colour);
          break;
        }
        start_marks();
        if (showing.run_count > 0) {
          paint_kept_node(showing, op.disc.colour);
          break;
        }
        disc_parts(op.disc, *disc_ink(op.disc.radius),
                   [&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int) {
                     paint_ink(InkTiling::kBandGroups, 0, chunks, left, top, showing,
                               op.disc.colour, last_disc);
                   });
        break;
      }
      case PaintOp::Kind::kText: {
        ++tally.node_parts_painted;
        const Colour colour = op.text.look().colour;
        if (showing.whole) {
          end_marks();
          if (auto drawn = render_text(canvas, op.text.text(), op.text.look(), op.text.at().x,
                                       op.text.at().y);
              !drawn) {
            return drawn;
          }
          break;
        }
        start_marks();
        if (showing.run_count > 0) {
          paint_kept_node(showing, colour);
          break;
        }
        std::int32_t glyph = 0;
        text_parts(op.text, digit_ink(op.text.look()),
                   [&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int) {
                     if (std::size_t(glyph) == last_glyphs.size()) last_glyphs.emplace_back();
                     paint_ink(InkTiling::kGlyphBands, glyph, chunks, left, top, showing, colour,
                               last_glyphs[std::size_t(glyph)]);
                     ++glyph;
                   });
        break;
      }
      case PaintOp::Kind::kFill:
        end_marks();
        fill_rect(canvas, {op.fill.pane.x0, op.fill.pane.y0}, {op.fill.pane.x1, op.fill.pane.y1},
                  op.fill.colour.red, op.fill.colour.green, op.fill.colour.blue);
        break;
    }
  }
  return {};
}

#include "picture/visible/visible_painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/shapes.h"
#include "picture/text.h"
#include "picture/visible/change_stamps.h"
#include "picture/visible/colour_marks.h"
#include "picture/visible/coverage_mask.h"
#include "picture/visible/glyph_layout.h"
#include "picture/visible/ink_chunk.h"
#include "picture/visible/ink_tiles.h"
#include "picture/visible/kept_store.h"
#include "picture/visible/repeated_clusters.h"
#include "picture/visible/row_ink.h"
#include "picture/visible/stroke_reach.h"
#include "picture/visible/word_bits.h"

// Painting only what stays visible.
//
// Every shape is painted over what is already there, and a pixel that a
// shape paints opaque (full coverage) no longer depends on anything painted
// before it. So a shape all of whose pixels are painted opaque by shapes
// painted after it (or by the pane fill that follows the graph) leaves no
// trace in the picture, and leaving it out changes no byte. The same holds
// for any row of a shape; a row with any pixel left over is painted whole,
// since painting its hidden pixels too is harmless: the later shapes
// overwrite them.
//
// A first pass walks the shapes in reverse painting order with a mask of the
// pixels that the shapes already walked write opaque. It keeps the runs of
// each shape's pixels that are not masked (or, once its store is full or,
// for discs and labels, once the walk met a crowded ring, the rows that
// hold them); a second pass paints those in painting order. Lines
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
// A run of one stroke painted again and again needs one judgement: each
// copy masks no pixel that the copy after it did not, so every copy but the
// last is judged against the same mask and shows alike. Painting those
// copies blends each pixel that shows again and again at one level in one
// colour, and a pixel stops changing after a few such blends: each is
// blended until it stops changing or the copies are used up, whatever the
// length of the run. Operations of which nothing shows, hidden shapes and
// those passed over alike, keep nothing for the painting.
//
// On a crowded ring the nodes at one place repeat their disc and the
// leading digits of their labels, and their last digits take turns. A
// node's pieces (its disc and glyphs) fall into clusters that share no
// pixel; the clusters at the same pieces of nodes one after the other that
// repeat, or take turns in the same order, are painted as one run, at the
// run's end, each of its changed pixels blended turn after turn only until
// it stops changing (see RepeatedClusters). The walk likewise takes over at
// once what a label's glyphs shared with the label before showed.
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

// Discs in a row at one centre after which the walk keeps nothing more of
// discs and labels. On a crowded ring, the shapes remade cost far less: the
// walk takes over what their parts showed, and the painting paints the
// nodes at one place as runs (see RepeatedClusters), where a shape kept is
// judged chunk by chunk and painted cell by cell. A ring of ten thousand
// nodes has a few at each place, and keeps them.
constexpr std::size_t kCrowdedDiscs = 16;

// The rows from `first` to `end` - 1 of a shape; rows outside them are
// painted opaque by later painting. Empty when end is 0.
struct RowInterval {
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
  // Adds the rows of `other`.
  void join(const RowInterval& other) {
    if (!other.empty()) {
      add(other.first);
      add(other.end - 1);
    }
  }
};

// A run of pixels that shows, kept from the walk back for the painting: row,
// first column, length and blend level (1 to 256).
struct VisibleRun {
  std::uint16_t y;
  std::uint16_t x;
  std::uint16_t len;
  std::uint16_t level;
};

// The inks of labels and discs met, by number: the ten digits' squares of
// each text look, and the disc of each radius.
using Inks = std::vector<std::span<const InkChunk>>;

// A chunk of a label's or disc's ink that shows, kept from the walk back for
// the painting, in 16 bytes: its cells that show, which chunk of which ink
// it is (up to kMostInks inks), and the canvas pixel of its first cell (row
// 0 to 899, column -63 to 799).
constexpr int kMostInks = 1 << 12;
class VisibleChunk {
 public:
  VisibleChunk() = default;
  VisibleChunk(int ink, std::uint32_t index, std::uint64_t cells, std::int32_t y, std::int32_t x)
      : cells_(cells),
        index_(index),
        place_(std::uint32_t(y) << 22 | std::uint32_t(x + 64) << 12 | std::uint32_t(ink)) {}

  std::uint64_t cells() const { return cells_; }
  const InkChunk& chunk(const Inks& inks) const { return inks[place_ & (kMostInks - 1)][index_]; }
  std::int32_t y() const { return std::int32_t(place_ >> 22); }
  std::int32_t x() const { return std::int32_t((place_ >> 12) & 1023) - 64; }

 private:
  static_assert(kCanvasHeight <= 1024 && kCanvasWidth + 64 <= 1024);
  std::uint64_t cells_;
  std::uint32_t index_;
  std::uint32_t place_;  // row, column + 64 and ink, in 10, 10 and 12 bits
};
// A kept chunk counts as this many runs against the budget of kept runs.
constexpr std::size_t kRunsPerVisibleChunk = sizeof(VisibleChunk) / sizeof(VisibleRun);

// What shows of one shape: its kept runs (a line's) or kept chunks (a
// label's or disc's) from `first_run` on, or, once the budget of kept runs is
// spent, the rows to paint it in again.
struct Visibility {
  std::uint32_t first_run = 0;
  std::uint32_t run_count = 0;  // runs or chunks
  RowInterval rows;
  // For a shape remade: whether any pixel it paints opaque shows; when
  // none does, its opaque spans are left out of the painting.
  bool opaque_shows = false;
  // Painted whole, as made: a fill, a text not judged, a disc too large.
  bool whole = false;
  // For a label remade of more glyphs than ink_tiles has bytes for, whose
  // last glyphs would share the last byte: ink_tiles is where the bands
  // that show of each of its glyphs lie in the walk's store of them, a byte
  // a glyph. Labels of long ids reach far past their disc, and their far
  // digits show far less often than the nearer ones.
  bool glyph_bands_aside = false;
  // For a label or disc remade: the parts of its ink that show (see
  // InkTiling); only those are painted again.
  std::uint64_t ink_tiles = 0;
  bool shows() const { return whole || !rows.empty(); }
};

// Where the byte of glyph `g` of a label lies in its tiles: glyphs from
// the last byte on share it.
int glyph_band_shift(std::size_t g) { return int(std::min(g, kGlyphBandBytes - 1)) * 8; }

// The bands of glyph `g` of a label remade that show, from its tiles.
std::uint64_t glyph_band_byte(std::uint64_t ink_tiles, std::size_t g) {
  return (ink_tiles >> glyph_band_shift(g)) & 0xff;
}

// The tiles of a label in which glyph `g` shows the bands of `byte`.
std::uint64_t glyph_band_tiles(std::uint64_t byte, std::size_t g) {
  return byte << glyph_band_shift(g);
}

// An operation of which something shows, kept from the walk back for the
// painting, with its index, in 16 bytes: at a million nodes, nearly two
// million of them. A shape's kept runs or chunks and the parts of a shape
// remade (ink_tiles) share a word, since a shape kept is not remade; its
// rows (each below 1024), its flags and the index's high bits share
// another. Lists of kMostShownIndex operations or more are painted in
// order.
constexpr std::size_t kShownIndexBits = 40;
constexpr std::size_t kMostShownIndex = std::size_t{1} << kShownIndexBits;
class ShownOp {
 public:
  ShownOp(std::size_t index, const Visibility& showing)
      : parts_(showing.run_count > 0
                   ? std::uint64_t{showing.first_run} | std::uint64_t{showing.run_count} << 32
                   : showing.ink_tiles) {
    static_assert(kCanvasHeight < 1024);
    rest_ = std::uint32_t(showing.rows.first) | std::uint32_t(showing.rows.end) << 10 |
            std::uint32_t(showing.run_count > 0) << kKept |
            std::uint32_t(showing.opaque_shows) << kOpaqueShows |
            std::uint32_t(showing.whole) << kWhole |
            std::uint32_t(showing.glyph_bands_aside) << kAside;
    set_index(index);
  }

  std::size_t index() const {
    return std::size_t{index_low_} | std::size_t(rest_ >> kIndexHigh) << 32;
  }
  void set_index(std::size_t index) {
    index_low_ = std::uint32_t(index);
    rest_ = (rest_ & ((std::uint32_t{1} << kIndexHigh) - 1)) | std::uint32_t(index >> 32)
                                                                   << kIndexHigh;
  }
  Visibility showing() const {
    Visibility v;
    if ((rest_ >> kKept) & 1) {
      v.first_run = std::uint32_t(parts_);
      v.run_count = std::uint32_t(parts_ >> 32);
    } else {
      v.ink_tiles = parts_;
      v.glyph_bands_aside = ((rest_ >> kAside) & 1) != 0;
    }
    v.rows.first = std::uint16_t(rest_ & 1023);
    v.rows.end = std::uint16_t((rest_ >> 10) & 1023);
    v.opaque_shows = ((rest_ >> kOpaqueShows) & 1) != 0;
    v.whole = ((rest_ >> kWhole) & 1) != 0;
    return v;
  }

 private:
  static constexpr int kKept = 20;
  static constexpr int kOpaqueShows = 21;
  static constexpr int kWhole = 22;
  static constexpr int kAside = 23;
  static constexpr int kIndexHigh = 24;
  static_assert(32 - kIndexHigh == kShownIndexBits - 32);
  std::uint64_t parts_;  // first_run and run_count, or ink_tiles
  std::uint32_t index_low_ = 0;
  std::uint32_t rest_ = 0;  // rows, flags and the index's high bits
};
static_assert(sizeof(ShownOp) == 16);

// A run of copies of one stroke that show alike, from operation `index` on.
struct CopyRun {
  std::size_t index = 0;
  std::size_t copies = 0;
};

// blend_run_copies for more than one copy at a level below 256.
void blend_run_settling(Canvas& canvas, std::int32_t y, std::int32_t x, std::int32_t len,
                        OpaqueColour colour, int level, std::size_t copies) {
  std::uint8_t* p = canvas.row(y) + std::size_t(x) * 3;
  for (std::uint8_t* const end = p + std::size_t(len) * 3; p != end; p += 3) {
    for (std::size_t c = 0; c < copies; ++c) {
      const std::uint8_t red = blend_channel(p[0], colour.red, level);
      const std::uint8_t green = blend_channel(p[1], colour.green, level);
      const std::uint8_t blue = blend_channel(p[2], colour.blue, level);
      if (red == p[0] && green == p[1] && blue == p[2]) break;
      p[0] = red;
      p[1] = green;
      p[2] = blue;
    }
  }
}

// Blends a run of pixels as `copies` blends of it one after the other
// would: a pixel is blended again only while it changes. Inlined where
// lines are painted, as blend_run_on_canvas is.
[[gnu::always_inline]] inline void blend_run_copies(Canvas& canvas, std::int32_t y, std::int32_t x,
                                                    std::int32_t len, OpaqueColour colour, int level,
                                                    std::size_t copies) {
  if (copies == 1 || level >= 256) {
    blend_run_on_canvas(canvas, y, x, len, colour, level);
  } else {
    blend_run_settling(canvas, y, x, len, colour, level, copies);
  }
}

// The columns a shape's ink reaches (from `first` to `end` - 1, relative to
// its origin), its first and last rows, and where the chunks of each of its
// bands of eight rows (see InkTiling) start: band b's are chunks
// band_start[b] to band_start[b + 1] - 1.
struct InkExtent {
  std::int32_t first = 0;
  std::int32_t end = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
  std::array<std::uint32_t, 9> band_start{};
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
  for (std::int32_t band = 0; band < 9; ++band) {
    // Chunks come row by row; the last band holds all rows from 56 on.
    const auto start =
        band == 8
            ? chunks.end()
            : std::lower_bound(chunks.begin(), chunks.end(), band * 8,
                               [](const InkChunk& c, std::int32_t row) { return c.row < row; });
    extent.band_start[std::size_t(band)] = std::uint32_t(start - chunks.begin());
  }
  return extent;
}

// A part of a shape as it was last painted: where, in what colour, which of
// its bands (see InkTiling) were painted (or passed over as changing
// nothing), whether its opaque pixels were, and at which painting step.
struct PaintedPart {
  const InkChunk* ink = nullptr;
  std::int64_t left = 0;
  std::int64_t top = 0;
  OpaqueColour colour;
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

// The inks of the glyphs of one text look, made when first met: by glyph,
// the ink's number, or kUnknownInk, or kNoInk for a glyph that cannot be
// rasterised (or once the inks are used up). No face: no glyph has ink.
constexpr int kUnknownInk = -1;
constexpr int kNoInk = -2;
struct TextInk {
  const TextLook* look = nullptr;
  Face* face = nullptr;
  TextMetrics metrics;
  std::vector<int> ink_of_glyph;
};

// Where a part of a label or disc lay when it was last judged, and which of
// its first 64 chunks showed nothing. A part with the same ink at the same
// place as a part of its number of a shape of its kind judged before (see
// PartMemory; on a crowded ring, most are) has its opaque pixels masked
// already, and its chunks that showed nothing then show nothing now: the
// mask only grows.
// Where, besides, the mask did not change under the part since (the steps at
// which it changed are kept by 8 by 8 blocks), the part shows just as it did
// then, and what it showed is taken over without a look at its chunks; that
// is kept for shapes that are remade when painted. (Had the mask
// changed, the part would show no more than then, and painting its hidden
// pixels too would do no harm.)
struct JudgedPart {
  const InkChunk* ink = nullptr;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::uint64_t hidden_chunks = 0;
  // What the part showed, when it was judged for a shape remade when painted.
  bool shown_known = false;
  std::uint64_t step = 0;
  RowInterval rows;
  bool opaque_shows = false;
  std::uint64_t ink_tiles = 0;
  bool same_place(const JudgedPart& other) const {
    return ink == other.ink && left == other.left && top == other.top;
  }
};

// What is remembered of the parts of shapes of one kind (a judgement or a
// painting), by the part's number in its shape and by its ink's number. The
// labels at one place on a crowded ring differ in their last digits, and
// the same digit comes back to the same place every few labels: it finds
// what was found of it then, not only what was found of the digit just
// before. Each part number has a slot for each of kInkSlots inks (ten
// digits and a disc take eleven); a part names its ink and place, so that
// one of another ink that shares its slot is told apart.
template <typename Part>
class PartMemory {
 public:
  static constexpr std::size_t kInkSlots = 16;
  Part& at(std::int32_t part, int ink) {
    const std::size_t i = std::size_t(part) * kInkSlots + std::size_t(ink) % kInkSlots;
    if (i >= parts_.size()) parts_.resize((std::size_t(part) + 1) * kInkSlots);
    return parts_[i];
  }
  void clear() { parts_.clear(); }

 private:
  std::vector<Part> parts_;
};

// The pixels a shape paints opaque in up to 64 columns of a row, masked
// once the whole shape is judged.
struct OpaqueBits {
  std::int32_t y;
  std::int32_t x;
  std::uint64_t bits;
};

// What a part of a label remade showed.
struct PartShown {
  RowInterval rows;
  bool opaque_shows = false;
  std::uint64_t ink_tiles = 0;
};

// What two parts showed together.
PartShown joined(PartShown a, const PartShown& b) {
  a.rows.join(b.rows);
  a.opaque_shows = a.opaque_shows || b.opaque_shows;
  a.ink_tiles |= b.ink_tiles;
  return a;
}

// Adds what a part showed to what its shape shows.
void show_part(Visibility& showing, const PartShown& part) {
  showing.rows.join(part.rows);
  showing.opaque_shows = showing.opaque_shows || part.opaque_shows;
  showing.ink_tiles |= part.ink_tiles;
}

// The cells of a chunk of part `part` of a disc or label remade that its
// painting paints: those of the parts that show, less the opaque ones when
// none of those shows.
std::uint64_t painted_cells(InkTiling tiling, std::int32_t part, const InkChunk& chunk,
                            const Visibility& showing) {
  const std::uint64_t cells = showing.opaque_shows ? chunk.ink : chunk.ink & ~chunk.opaque;
  return cells & tiled_cells(tiling, part, chunk, showing.ink_tiles);
}

// How piece `number` of a node is painted: as its disc (0), or as glyph
// number - 1 of its label.
struct PieceLook {
  InkTiling tiling;
  std::int32_t part;
  Visibility showing;
};
PieceLook piece_look(const PaintedPiece& piece, std::size_t number) {
  PieceLook look{InkTiling::kBandGroups, 0, {}};
  look.showing.opaque_shows = piece.opaque;
  look.showing.ink_tiles = piece.cells;
  if (number > 0) {
    look.tiling = InkTiling::kGlyphBands;
    look.part = std::int32_t(number - 1);
    look.showing.ink_tiles = glyph_band_tiles(piece.cells, std::size_t(look.part));
  }
  return look;
}

// Canvas rows y0 to y1 - 1 and columns x0 to x1 - 1, on the canvas or off it.
struct InkBox {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  void join(const InkBox& other) {
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
  }
};

// The label judged last, when judged for painting remade: what each of its
// glyphs showed, and what its glyphs up to each showed together and the
// box of their ink: a label takes over what its leading glyphs showed at
// once, however many.
struct JudgedLabel {
  bool valid = false;
  std::uint64_t step = 0;  // the judging step before its glyphs were judged
  std::vector<PartShown> shown;
  std::vector<PartShown> shown_up_to;
  std::vector<InkBox> boxes_up_to;
};

class VisiblePainter {
 public:
  VisiblePainter(Canvas& canvas, const PaintList& list, VisibleCounts& tally,
                 std::size_t kept_run_budget)
      : canvas_(canvas), list_(list), tally_(tally), kept_run_budget_(kept_run_budget) {}

  /// Walks the list back from its last operation, judging what of each
  /// shows; false when a text that may fail comes before an operation that
  /// masks, or the list is too long for the records of what shows, so that
  /// the list must be painted in order.
  bool walk_back();
  /// Paints in order what the walk found to show.
  DrawResult paint();

 private:
  // The walk back.
  Visibility judge(const PaintOp& op);
  Visibility judge_stroke(const StrokeOp& stroke);
  void judge_row(const RowInk& row, bool keep, Visibility& showing);
  // Inlined where labels and discs are judged, the walk's inner loop;
  // kKeep: what shows is kept (keeping_ink() holds).
  template <bool kKeep, typename Parts>
  [[gnu::always_inline]] inline Visibility judge_ink(InkTiling tiling,
                                                     PartMemory<JudgedPart>& judged, Parts parts,
                                                     std::int32_t first_part = 0,
                                                     std::vector<PartShown>* shown = nullptr);
  Visibility judge_label(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                         bool follows_label);
  // Out of line, so that the walk's loop stays small enough for the
  // judgings of ink to be inlined whole where they are used.
  [[gnu::noinline]] Visibility judge_disc(const DiscOp& disc);
  [[gnu::noinline]] Visibility judge_kept_label(std::span<const GlyphLayout::Placed> glyphs,
                                                const TextInk& ink);
  InkBox ink_box(int ink, std::int64_t left, std::int64_t top) const;
  // Out of line, so that the judging of short labels stays as it was.
  [[gnu::noinline]] void keep_glyph_bands(Visibility& showing);
  std::uint64_t glyph_tiles(const Visibility& showing, std::size_t g) const;
  InkBox glyph_box(const GlyphLayout::Placed& placed, const TextInk& ink) const;
  void watch_strokes();
  void note_ink(const Visibility& showing, OpaqueColour colour);
  bool keeping() const {
    return visible_runs_.size() + kRunsPerVisibleChunk * visible_chunks_.size() < kept_run_budget_;
  }
  bool keeping_ink() const { return !crowded_ && keeping(); }
  int add_ink(std::span<const InkChunk> chunks);

  // The inks of discs and texts of digits, and their parts.
  const DiscInk* disc_ink(std::int32_t radius);
  TextInk& text_ink(const TextLook& look);
  int glyph_ink_number(TextInk& ink, std::uint32_t glyph);
  bool glyphs_have_ink(std::span<const GlyphLayout::Placed> glyphs, TextInk& ink);
  template <typename Visit>
  static void disc_parts(const DiscOp& disc, const DiscInk& ink, Visit visit);
  template <typename Visit>
  void text_parts(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                  Visit visit) const;

  // The painting.
  void paint_stroke(const Visibility& showing, const StrokeOp& stroke, std::size_t copies);
  void paint_disc(const Visibility& showing, const DiscOp& disc);
  bool paint_node(std::size_t k, const Visibility& disc_showing, const DiscOp& disc);
  void paint_piece(const PaintedPiece& piece, std::size_t number);
  void paint_copies(const RepeatedClusters::Run& run);
  void end_runs();
  void piece_levels(const PaintedPiece& piece, std::size_t number,
                    std::span<std::uint8_t* const> pixels, std::size_t entry, std::size_t entries);
  void set_piece(PaintedPiece& piece, std::span<const InkChunk> chunks, int ink, std::int64_t left,
                 std::int64_t top, OpaqueColour colour, bool opaque, std::uint64_t cells) const;
  static void show_piece(PaintedPiece& p, OpaqueColour colour, bool opaque, std::uint64_t cells);
  DrawResult paint_text(const Visibility& showing, const TextOp& text);
  void paint_glyphs(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                    const Visibility& showing, OpaqueColour colour);
  void paint_kept_chunks(const Visibility& showing, OpaqueColour colour);
  void paint_ink(InkTiling tiling, std::int32_t part, std::span<const InkChunk> chunks, int ink,
                 std::int64_t left, std::int64_t top, const Visibility& showing, OpaqueColour colour,
                 PaintedPart& last);
  // Inlined where chunks are painted, their innermost loops; `kLogged`:
  // each change goes to change_log_ first.
  template <bool kLogged>
  [[gnu::always_inline]] inline void blend_cells(const InkChunk& chunk, std::uint64_t cells,
                                                 std::int32_t y, std::int32_t x, OpaqueColour colour,
                                                 int slot);
  void start_marks();
  void end_marks();

  Canvas& canvas_;
  const PaintList& list_;
  VisibleCounts& tally_;
  const std::size_t kept_run_budget_;
  ShapeRasteriser shapes_;
  PaintOp op_;        // the operation at hand, remade for each
  PaintOp label_op_;  // the label after a disc, when painted with it

  // The operations walked of which something shows, last first. Strokes the
  // walk did not reach are hidden. Kept in blocks, so that growing it never
  // copies what it holds.
  std::deque<ShownOp> shown_;
  std::deque<CopyRun> copy_runs_;  // among them, the runs of copies, last first
  std::size_t walked_ = 0;         // operations walked or passed over
  // The stroke walked last, when the operation walked last was one, and
  // whether it is a copy of the one after it, judged as all copies before
  // it show.
  std::optional<StrokeOp> last_stroke_;
  bool copies_alike_ = false;
  KeptStore<VisibleRun> visible_runs_;
  KeptStore<VisibleChunk> visible_chunks_;

  // The walk's state: the pixels that later operations write opaque.
  CoverageMask mask_;
  bool masked_any_ = false;  // whether any operation walked may have masked a pixel
  bool watching_ = false;    // whether the strokes' reach is watched
  std::vector<RowReach> line_bands_;
  std::vector<std::int32_t> open_line_rows_;
  Rasteriser line_rasteriser_;  // the line being judged, row by row
  RowInk line_row_;
  std::vector<OpaqueBits> opaque_bits_;  // of the shape being judged
  PartMemory<JudgedPart> judged_label_parts_;
  GlyphLayout judged_layout_;  // the labels judged, laid out
  JudgedLabel judged_label_;
  KeptStore<std::uint8_t> glyph_bands_;  // of long labels remade (see Visibility)
  PartMemory<JudgedPart> judged_disc_parts_;
  // The centre of the discs judged last, how many in a row were, and
  // whether kCrowdedDiscs ever were: then no disc or label is kept.
  PixelPoint disc_centre_;
  std::size_t discs_at_centre_ = 0;
  bool crowded_ = false;
  // The steps at which the mask changed, kept from the first shape judged
  // for painting remade.
  std::optional<ChangeStamps> mask_changes_;
  std::uint64_t judge_step_ = 0;
  // The colours of the discs and texts judged (the first few), for the marks
  // of the painting, and whether any of them is remade.
  std::vector<OpaqueColour> ink_colours_;
  bool any_remade_ = false;

  // The inks of discs and digits, made when first met; their chunks never
  // move. inks_ holds each ink, by number.
  std::deque<DiscInk> disc_inks_;
  std::deque<TextInk> text_inks_;
  std::deque<std::vector<InkChunk>> glyph_inks_;
  Inks inks_;
  std::vector<InkExtent> ink_extents_;  // by ink number

  // The painting's state: the colours that the pixels hold, marked while
  // discs and texts made from their ink are painted, with the steps at which
  // the canvas changed (each disc and each glyph of a label painted is a
  // step). Every write to the canvas while they are kept must be stamped, or
  // a band passed over because nothing under it changed could be wrong: any
  // other write ends them, and the next such disc or text starts them
  // afresh.
  std::optional<ColourMarks> marks_;
  std::optional<ChangeStamps> stamps_;  // made with the marks
  std::uint64_t step_ = 0;
  PaintedPart last_disc_;
  PartMemory<PaintedPart> painted_glyphs_;
  GlyphLayout painted_layout_;  // the labels painted remade, laid out
  // The nodes painted remade one after the other (a disc and the label
  // after it), and the runs of their clusters repeated node after node.
  RepeatedClusters repeats_;
  std::vector<PaintedPiece> node_pieces_;
  bool node_pieces_kept_ = false;  // whether node_pieces_ are those of the node painted last
  ChangeLog copy_changes_;
  std::vector<std::uint16_t>
      copy_levels_;                  // by pixel changed and piece of a turn, while a run is painted
  ChangeLog* change_log_ = nullptr;  // where the changes of the piece at hand go, if anywhere
};

bool VisiblePainter::walk_back() {
  const std::size_t total = list_.size();
  if (total >= kMostShownIndex) return false;
  for (std::size_t index = total; index-- > 0;) {
    if (watching_ && mask_.watched_all_covered()) {
      // No stroke can show any more: those before this one are passed over.
      const std::size_t first = list_.strokes_from(index);
      if (first == 0) break;
      if (first <= index) {
        walked_ += index - first + 1;
        last_stroke_.reset();
        index = first;
        continue;
      }
    }
    ++walked_;
    list_.op(index, op_);
    if (op_.kind == PaintOp::Kind::kStroke && last_stroke_ &&
        op_.stroke == *last_stroke_) {
      if (copies_alike_) {
        // It shows as the copy after it: that copy's entry, if it has one,
        // grows toward the front.
        ++tally_.strokes;
        if (!shown_.empty() && shown_.back().index() == index + 1) {
          shown_.back().set_index(index);
          if (copy_runs_.empty() || copy_runs_.back().index != index + 1) {
            copy_runs_.push_back(CopyRun{index, 2});
          } else {
            copy_runs_.back().index = index;
            ++copy_runs_.back().copies;
          }
        }
        continue;
      }
      copies_alike_ = true;
    } else {
      copies_alike_ = false;
    }
    const bool may_fail = op_.kind == PaintOp::Kind::kText;
    const Visibility showing = judge(op_);
    if (may_fail && showing.whole && masked_any_) return false;
    const bool masks =
        op_.kind == PaintOp::Kind::kFill || (op_.kind != PaintOp::Kind::kNothing && !showing.whole);
    if (masks) masked_any_ = true;
    if (showing.shows()) shown_.emplace_back(index, showing);
    if (op_.kind == PaintOp::Kind::kStroke) {
      last_stroke_ = op_.stroke;
    } else {
      last_stroke_.reset();
    }
  }
  tally_.strokes_judged = tally_.strokes;
  tally_.strokes += total - walked_;  // those the walk did not reach are strokes
  return true;
}

// What shows of one operation, judged against the mask, which then takes
// the pixels it paints opaque.
Visibility VisiblePainter::judge(const PaintOp& op) {
  Visibility showing;
  switch (op.kind) {
    case PaintOp::Kind::kNothing:
      ++tally_.strokes;
      break;
    case PaintOp::Kind::kStroke:
      ++tally_.strokes;
      showing = judge_stroke(op.stroke);
      break;
    case PaintOp::Kind::kDisc:
      ++tally_.node_parts;
      showing = judge_disc(op.disc);
      break;
    case PaintOp::Kind::kText: {
      ++tally_.node_parts;
      if (!masked_any_) {
        // Nothing after it hides any of it (as for the verdict, however
        // long), so it is not judged.
        showing.whole = true;
        break;
      }
      TextInk& ink = text_ink(op.text.look());
      std::span<const GlyphLayout::Placed> glyphs;
      // The label judged last is of use only to the text laid out next.
      const bool follows_label = judged_label_.valid;
      judged_label_.valid = false;
      if (ink.face != nullptr) {
        glyphs = judged_layout_.lay_out(op.text.text(), *ink.face, ink.metrics, &ink,
                                        op.text.at().x, op.text.at().y);
      }
      if (glyphs_have_ink(glyphs, ink)) {
        showing = judge_label(glyphs, ink, follows_label);
        note_ink(showing, op.text.look().colour);
      } else {
        showing.whole = true;  // exact only while nothing after it masks (see walk_back)
      }
      break;
    }
    case PaintOp::Kind::kFill: {
      const Pane& pane = op.fill.pane;
      const std::int32_t x0 = std::max(pane.x0, 0);
      const std::int32_t x1 = std::min(pane.x1, kCanvasWidth);
      for (std::int32_t y = std::max(pane.y0, 0); y < std::min(pane.y1, kCanvasHeight); ++y) {
        if (x0 < x1) mask_.cover(y, x0, x1 - x0);
      }
      showing.whole = true;
      break;
    }
  }
  return showing;
}

// A disc, judged from the ink of its radius when it has one.
Visibility VisiblePainter::judge_disc(const DiscOp& disc) {
  if (disc.centre != disc_centre_) {
    disc_centre_ = disc.centre;
    discs_at_centre_ = 0;
  }
  if (++discs_at_centre_ == kCrowdedDiscs) crowded_ = true;
  Visibility showing;
  if (const DiscInk* ink = disc_ink(disc.radius); ink != nullptr) {
    const auto parts = [&](auto part) { disc_parts(disc, *ink, part); };
    showing = keeping_ink() ? judge_ink<true>(InkTiling::kBandGroups, judged_disc_parts_, parts)
                            : judge_ink<false>(InkTiling::kBandGroups, judged_disc_parts_, parts);
    note_ink(showing, disc.colour);
  } else {
    showing.whole = true;  // discs cannot fail: exact wherever they lie
  }
  return showing;
}

// Every stroke lies within the list's bound of stroke ends widened by the
// widest stroke's reach, and every pixel it touches has its centre within
// half a pixel's diagonal of that.
void VisiblePainter::watch_strokes() {
  watching_ = true;
  const StrokeBounds bounds = list_.stroke_bounds();
  mask_.watch_disc(bounds.centre_x, bounds.centre_y,
                   bounds.radius + stroke_outline_reach(bounds.widest) + kHalfPixelDiagonal);
  mask_.track_bands();
}

// A line is first judged by cheap bounds of its outline, band by band
// (eight rows): a band whose pixels within its bounds are all masked is
// hidden, and so is each row of the other bands whose pixels within the
// band's bounds are. Only the rows left are rasterised and judged.
Visibility VisiblePainter::judge_stroke(const StrokeOp& stroke) {
  if (!watching_) watch_strokes();
  open_line_rows_.clear();
  stroke_reach(stroke.a, stroke.b, stroke.width, CoverageMask::kBand, line_bands_);
  for (const RowReach& band : line_bands_) {
    if (mask_.band_full(band.y, band.outer_x0, band.outer_x1)) continue;
    const std::int32_t end = std::min(band.y + CoverageMask::kBand, kCanvasHeight);
    for (std::int32_t y = band.y; y < end; ++y) {
      if (!mask_.covered(y, band.outer_x0, band.outer_x1 - band.outer_x0)) {
        open_line_rows_.push_back(y);
      }
    }
  }
  Visibility showing;
  if (open_line_rows_.empty()) return showing;
  const auto outline = stroke_outline(stroke.a, stroke.b, stroke.width);
  if (!outline || !line_rasteriser_.take_polygon(*outline)) return showing;
  const bool keep = keeping();
  showing.first_run = std::uint32_t(visible_runs_.size());
  for (const std::int32_t y : open_line_rows_) {
    if (row_ink(line_rasteriser_, y, line_row_, mask_.row_words(y)))
      judge_row(line_row_, keep, showing);
  }
  if (keep) showing.run_count = std::uint32_t(visible_runs_.size() - showing.first_run);
  return showing;
}

// Keeps the runs of a line's row that show (while the store has room), and
// masks the pixels it paints opaque, 64 at a time. The pixels of a line
// are its own in each row, so each word's opaque pixels are masked as
// soon as the word is judged; where nothing of a line shows, its pixels
// were all masked already. A run kept is of pixels of one level; the runs
// of a row come from the left, so one that goes on where the last ended, at
// its level, extends it.
void VisiblePainter::judge_row(const RowInk& row, bool keep, Visibility& showing) {
  const std::int32_t y = row.y;
  const std::uint64_t* const covered = mask_.row_words(y);
  bool row_shows = false;
  VisibleRun run{};  // the run being gathered, if len > 0
  for (std::int32_t w = row.first_word; w < row.end_word; ++w) {
    const std::uint64_t ink = row.ink[std::size_t(w)];
    if (ink == 0) continue;
    const std::uint64_t opaque = row.opaque[std::size_t(w)];
    std::uint64_t shows = ink & ~covered[w];
    if (shows != 0) {
      row_shows = true;
      if (!keep) {
        // Only whether the row shows is wanted, and whether its opaque
        // pixels do.
        showing.opaque_shows = showing.opaque_shows || (shows & opaque) != 0;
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
        end = first + std::countr_one((shows & opaque) >> first);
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
        if (run.len > 0) visible_runs_.push_back(run);
        run = VisibleRun{std::uint16_t(y), std::uint16_t(x), len, level};
      }
      shows &= ~(low_bits(end) & ~low_bits(first));
    }
    if (opaque != 0) mask_.cover_word(y, w, opaque);
  }
  if (run.len > 0) visible_runs_.push_back(run);
  if (row_shows) showing.rows.add(y);
}

// Labels and discs are judged from their ink as bits, 64 pixels at a time,
// against the mask's bits, without making their spans; `parts` calls its
// argument with each part's chunks and the canvas pixel of the part's
// origin. The glyphs of a label may overlap, and a later glyph paints over
// an earlier one, so a shape's opaque pixels are masked once all of it is
// judged. What it keeps is its chunks that show, each with its cells that
// show.
template <bool kKeep, typename Parts>
inline Visibility VisiblePainter::judge_ink(InkTiling tiling, PartMemory<JudgedPart>& judged,
                                            Parts parts, std::int32_t first_part,
                                            std::vector<PartShown>* shown) {
  Visibility showing;
  constexpr bool keep = kKeep;
  if (!keep && !mask_changes_) mask_changes_.emplace();
  showing.first_run = std::uint32_t(visible_chunks_.size());
  opaque_bits_.clear();
  std::int32_t part = first_part - 1;
  parts([&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int ink_number) {
    ++part;
    ++judge_step_;
    JudgedPart place;
    place.ink = chunks.data();
    place.left = left;
    place.top = top;
    JudgedPart& before = judged.at(part, ink_number);
    const bool masked_before = before.same_place(place);
    const InkBox box = ink_box(ink_number, left, top);
    if (masked_before && before.shown_known && !keep) {
      if (!mask_changes_->changed_since(box.y0, box.y1, box.x0, box.x1, before.step)) {
        const PartShown part_shown{before.rows, before.opaque_shows, before.ink_tiles};
        show_part(showing, part_shown);
        before.step = judge_step_;
        if (shown != nullptr) shown->push_back(part_shown);
        return;
      }
    }
    if (box.x0 >= kCanvasWidth || box.x1 <= 0 || box.y0 >= kCanvasHeight || box.y1 <= 0) {
      // Off the canvas (the far digits of a long label): it shows nothing
      // and masks nothing.
      if (shown != nullptr) shown->push_back(PartShown{});
      return;
    }
    const std::uint64_t known_hidden = masked_before ? before.hidden_chunks : 0;
    place.shown_known = !keep;
    place.step = judge_step_;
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
      std::uint64_t showing_cells = chunk.ink & ~mask_.bits_at(cy, cx);
      if (chunk.opaque != 0 && !masked_before) opaque_bits_.push_back({cy, cx, chunk.opaque});
      if (showing_cells == 0) {
        place.hidden_chunks |= bit;
        continue;
      }
      place.rows.add(cy);
      if (!keep) {
        place.opaque_shows = place.opaque_shows || (showing_cells & chunk.opaque) != 0;
        place.ink_tiles |= tiles_showing(tiling, part, chunk, showing_cells);
        continue;
      }
      visible_chunks_.push_back(
          VisibleChunk(ink_number, std::uint32_t(&chunk - chunks.data()), showing_cells, cy, cx));
    }
    const PartShown part_shown{place.rows, place.opaque_shows, place.ink_tiles};
    show_part(showing, part_shown);
    if (shown != nullptr) shown->push_back(part_shown);
    before = place;
  });
  // The shape's opaque pixels are masked after it, as a step of their
  // own. The changes are kept only once shapes are judged for painting
  // remade: only then is what a part showed taken over, and from then
  // on every disc and label is. A stroke kept after that masks without a
  // stamp, so a part may take over more than shows, which only paints
  // hidden pixels.
  ++judge_step_;
  for (const OpaqueBits& o : opaque_bits_) {
    if (keep) {
      mask_.cover_bits(o.y, o.x, o.bits);
    } else if (const std::uint64_t added = o.bits & ~mask_.bits_at(o.y, o.x); added != 0) {
      const int first = std::countr_zero(added);
      mask_changes_->changed_run(o.y, std::int64_t{o.x} + first,
                                 64 - std::countl_zero(added) - first, judge_step_);
      mask_.cover_bits(o.y, o.x, o.bits);
    }
  }
  if (keep) showing.run_count = std::uint32_t(visible_chunks_.size() - showing.first_run);
  return showing;
}

// A label of glyphs with ink: judged by judge_ink, but for its leading
// glyphs that are those of the label judged last, at the same place, where
// the mask did not change under them since: they show as they showed then,
// and that is taken over at once. (Had the mask changed, they would show no
// more than then, and painting their hidden pixels too would do no harm.)
// On a crowded ring, the labels at one place share all but their last
// digits. Only for labels judged for painting remade, as judge_ink takes
// over their parts.
Visibility VisiblePainter::judge_label(std::span<const GlyphLayout::Placed> glyphs,
                                       const TextInk& ink, bool follows_label) {
  if (keeping_ink()) return judge_kept_label(glyphs, ink);
  if (!mask_changes_) mask_changes_.emplace();
  JudgedLabel& last = judged_label_;
  // The glyphs taken over: all those the two labels share, or all but the
  // last of them, which may share 8 by 8 blocks of the mask's changes with
  // the glyph after it.
  std::size_t taken = 0;
  if (follows_label) {
    const std::size_t shared = std::min(judged_layout_.kept(), last.shown.size());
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
    InkBox box = glyph_box(glyphs[g], ink);
    if (g > 0) box.join(last.boxes_up_to[g - 1]);
    last.boxes_up_to.push_back(box);
  }
  last.step = judge_step_;
  Visibility showing = judge_ink<false>(
      InkTiling::kGlyphBands, judged_label_parts_,
      [&](auto part) { text_parts(glyphs.subspan(taken), ink, part); }, std::int32_t(taken),
      &last.shown);
  if (taken > 0) show_part(showing, last.shown_up_to[taken - 1]);
  for (std::size_t g = taken; g < last.shown.size(); ++g) {
    last.shown_up_to.push_back(g > 0 ? joined(last.shown_up_to[g - 1], last.shown[g])
                                     : last.shown[g]);
  }
  last.valid = true;
  if (glyphs.size() > kGlyphBandBytes && showing.shows()) keep_glyph_bands(showing);
  return showing;
}

// A label judged while what shows of it is kept.
Visibility VisiblePainter::judge_kept_label(std::span<const GlyphLayout::Placed> glyphs,
                                            const TextInk& ink) {
  return judge_ink<true>(InkTiling::kGlyphBands, judged_label_parts_,
                         [&](auto part) { text_parts(glyphs, ink, part); });
}

// The box of ink number `ink` with its origin at (left, top).
InkBox VisiblePainter::ink_box(int ink, std::int64_t left, std::int64_t top) const {
  const InkExtent& extent = ink_extents_[std::size_t(ink)];
  return InkBox{left + extent.first, top + extent.first_row, left + extent.end,
                top + extent.last_row + 1};
}

// Keeps the bands of each glyph of the long label judged last aside.
void VisiblePainter::keep_glyph_bands(Visibility& showing) {
  showing.glyph_bands_aside = true;
  showing.ink_tiles = glyph_bands_.size();
  const std::vector<PartShown>& shown = judged_label_.shown;
  for (std::size_t g = 0; g < shown.size(); ++g) {
    glyph_bands_.push_back(std::uint8_t(glyph_band_byte(shown[g].ink_tiles, g)));
  }
}

// The bands of glyph `g` of a label remade that show, as a byte.
std::uint64_t VisiblePainter::glyph_tiles(const Visibility& showing, std::size_t g) const {
  if (showing.glyph_bands_aside) [[unlikely]] {
    return glyph_bands_[std::size_t(showing.ink_tiles) + g];
  }
  return glyph_band_byte(showing.ink_tiles, g);
}

// The box of a glyph's ink.
InkBox VisiblePainter::glyph_box(const GlyphLayout::Placed& placed, const TextInk& ink) const {
  return ink_box(ink.ink_of_glyph[placed.glyph], placed.left, placed.top);
}

// Numbers an ink and notes its extent.
int VisiblePainter::add_ink(std::span<const InkChunk> chunks) {
  inks_.push_back(chunks);
  ink_extents_.push_back(ink_extent(chunks));
  return int(inks_.size() - 1);
}

void VisiblePainter::note_ink(const Visibility& showing, OpaqueColour colour) {
  if (showing.shows() && showing.run_count == 0) any_remade_ = true;
  if (ink_colours_.size() == ColourMarks::kMostColours) return;
  if (std::find(ink_colours_.begin(), ink_colours_.end(), colour) == ink_colours_.end()) {
    ink_colours_.push_back(colour);
  }
}

// The ink of discs of `radius`, or nothing when such a disc is too large for
// its square to lie on the canvas (its ink would be cut) or the inks are
// used up.
const DiscInk* VisiblePainter::disc_ink(std::int32_t radius) {
  radius = std::max(radius, 0);
  for (const DiscInk& ink : disc_inks_) {
    if (ink.radius == radius) return &ink;
  }
  if (2 * std::int64_t{radius} + 1 > std::min(kCanvasWidth, kCanvasHeight) ||
      inks_.size() + 1 > std::size_t(kMostInks)) {
    return nullptr;
  }
  DiscInk& ink = disc_inks_.emplace_back();
  ink.radius = radius;
  for (const Span& s : shapes_.disc({radius, radius}, radius)) {
    add_ink_run(ink.chunks, s.y, s.x, s.len, blend_level(s.coverage));
  }
  ink.ink = add_ink(ink.chunks);
  return &ink;
}

// The glyph inks of `look`, made when first asked for.
TextInk& VisiblePainter::text_ink(const TextLook& look) {
  for (TextInk& ink : text_inks_) {
    if (ink.look == &look) return ink;
  }
  TextInk& ink = text_inks_.emplace_back();
  ink.look = &look;
  if (look.font.face) ink.face = look.font.face.value().get();
  ink.metrics = text_metrics(look.font.size);
  return ink;
}

// The number of the ink of `glyph`, made when first asked for, or kNoInk.
int VisiblePainter::glyph_ink_number(TextInk& ink, std::uint32_t glyph) {
  if (glyph >= ink.ink_of_glyph.size()) ink.ink_of_glyph.resize(glyph + 1, kUnknownInk);
  int& number = ink.ink_of_glyph[glyph];
  if (number != kUnknownInk) return number;
  const GlyphSquare& square = ink.face->square(glyph, ink.metrics.em, ink.metrics.square);
  if (square.failed || inks_.size() + 1 > std::size_t(kMostInks)) {
    number = kNoInk;
  } else {
    number = add_ink(glyph_inks_.emplace_back(glyph_ink(square)));
  }
  return number;
}

// Whether every glyph of a text laid out has ink, so that it draws (the face
// is there and every glyph can be rasterised) and can be judged by its ink.
bool VisiblePainter::glyphs_have_ink(std::span<const GlyphLayout::Placed> glyphs, TextInk& ink) {
  if (ink.face == nullptr) return false;
  for (const GlyphLayout::Placed& placed : glyphs) {
    if (glyph_ink_number(ink, placed.glyph) == kNoInk) return false;
  }
  return true;
}

// The parts of a disc (its one ink) and of a text of digits (its glyphs),
// each given to visit(chunks, left, top, ink): the walk that judges them and
// the painting that makes them again lay them out alike.
template <typename Visit>
void VisiblePainter::disc_parts(const DiscOp& disc, const DiscInk& ink, Visit visit) {
  visit(std::span<const InkChunk>(ink.chunks), std::int64_t{disc.centre.x} - ink.radius,
        std::int64_t{disc.centre.y} - ink.radius, ink.ink);
}

template <typename Visit>
void VisiblePainter::text_parts(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                                Visit visit) const {
  for (const GlyphLayout::Placed& placed : glyphs) {
    const int number = ink.ink_of_glyph[placed.glyph];
    visit(inks_[std::size_t(number)], placed.left, placed.top, number);
  }
}

DrawResult VisiblePainter::paint() {
  std::size_t runs_left = copy_runs_.size();
  for (std::size_t k = shown_.size(); k-- > 0;) {
    const Visibility showing = shown_[k].showing();
    const std::size_t index = shown_[k].index();
    std::size_t copies = 1;
    if (runs_left > 0 && copy_runs_[runs_left - 1].index == index) {
      copies = copy_runs_[--runs_left].copies;
    }
    list_.op(index, op_);
    if (op_.kind == PaintOp::Kind::kDisc && paint_node(k, showing, op_.disc)) {
      --k;  // the label was painted with its disc
      continue;
    }
    end_runs();
    switch (op_.kind) {
      case PaintOp::Kind::kNothing:
        break;
      case PaintOp::Kind::kStroke:
        paint_stroke(showing, op_.stroke, copies);
        break;
      case PaintOp::Kind::kDisc:
        paint_disc(showing, op_.disc);
        break;
      case PaintOp::Kind::kText:
        if (auto drawn = paint_text(showing, op_.text); !drawn) return drawn;
        break;
      case PaintOp::Kind::kFill:
        end_marks();
        fill_rect(canvas_, {op_.fill.pane.x0, op_.fill.pane.y0},
                  {op_.fill.pane.x1, op_.fill.pane.y1}, op_.fill.colour.red, op_.fill.colour.green,
                  op_.fill.colour.blue);
        break;
    }
  }
  end_runs();
  return {};
}

// A line's kept runs, or the line remade: its spans within the showing
// rows, less the opaque ones when none of those shows; `copies` times, for
// a run of copies that show alike.
void VisiblePainter::paint_stroke(const Visibility& showing, const StrokeOp& stroke,
                                  std::size_t copies) {
  end_marks();
  tally_.strokes_painted += copies;
  for (std::uint32_t r = 0; r < showing.run_count; ++r) {
    const VisibleRun& run = visible_runs_[showing.first_run + r];
    blend_run_copies(canvas_, run.y, run.x, run.len, stroke.colour, run.level, copies);
  }
  if (showing.run_count > 0) return;
  // Remade: its rows that show, from the rasteriser's rows as ink, each run
  // of one level blended at once.
  const auto outline = stroke_outline(stroke.a, stroke.b, stroke.width);
  if (!outline || !line_rasteriser_.take_polygon(*outline)) return;
  for (std::int32_t y = showing.rows.first; y < showing.rows.end; ++y) {
    if (!row_ink(line_rasteriser_, y, line_row_)) continue;
    for (std::int32_t w = line_row_.first_word; w < line_row_.end_word; ++w) {
      std::uint64_t bits = line_row_.ink[std::size_t(w)];
      if (!showing.opaque_shows) bits &= ~line_row_.opaque[std::size_t(w)];
      while (bits != 0) {
        const int first = std::countr_zero(bits);
        const std::int32_t x = w * 64 + first;
        const std::uint16_t level = line_row_.level[std::size_t(x)];
        int end = first + 1;
        while (end < 64 && ((bits >> end) & 1) != 0 &&
               line_row_.level[std::size_t(w * 64 + end)] == level) {
          ++end;
        }
        blend_run_copies(canvas_, y, x, end - first, stroke.colour, level, copies);
        bits &= ~bits_between(first, end);
      }
    }
  }
}

void VisiblePainter::paint_disc(const Visibility& showing, const DiscOp& disc) {
  ++tally_.node_parts_painted;
  if (showing.whole) {
    end_marks();
    blend_spans(canvas_, shapes_.disc(disc.centre, disc.radius), disc.colour);
    return;
  }
  start_marks();
  if (showing.run_count > 0) {
    paint_kept_chunks(showing, disc.colour);
    return;
  }
  disc_parts(disc, *disc_ink(disc.radius),
             [&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int ink) {
               paint_ink(InkTiling::kBandGroups, 0, chunks, ink, left, top, showing, disc.colour,
                         last_disc_);
             });
}

// A node's disc and its label right after it, both remade from their ink:
// painted as paint_disc and paint_text would, but that the clusters of
// their pieces go into runs with those of the nodes before and after, and
// are painted when their runs end (see RepeatedClusters). On a crowded
// ring, the nodes at one place repeat their disc and the leading digits of
// their labels, and their last digits come back every ten nodes; the edge
// pixels of each settle after a number of copies. False, having painted
// nothing, when the disc is not followed so.
bool VisiblePainter::paint_node(std::size_t k, const Visibility& disc_showing, const DiscOp& disc) {
  if (k == 0 || disc_showing.whole || disc_showing.run_count > 0 ||
      shown_[k - 1].index() != shown_[k].index() + 1) {
    return false;
  }
  const Visibility label_showing = shown_[k - 1].showing();
  if (label_showing.whole || label_showing.run_count > 0) return false;
  list_.op(shown_[k - 1].index(), label_op_);
  if (label_op_.kind != PaintOp::Kind::kText) return false;
  const TextOp& text = label_op_.text;
  tally_.node_parts_painted += 2;
  start_marks();

  const DiscInk& disc_look = *disc_ink(disc.radius);
  const TextInk& label_look = text_ink(text.look());
  const OpaqueColour label_colour = text.look().colour;
  const std::span<const GlyphLayout::Placed> glyphs = painted_layout_.lay_out(
      text.text(), *label_look.face, label_look.metrics, &label_look, text.at().x, text.at().y);
  const std::int64_t disc_left = std::int64_t{disc.centre.x} - disc_look.radius;
  const std::int64_t disc_top = std::int64_t{disc.centre.y} - disc_look.radius;
  if (2 * (painted_layout_.kept() + 1) < glyphs.size() + 1) {
    // Most of its pieces differ from the node's before (at one place of a
    // ring of long ids that share only their first digits): no run would
    // go on, and it is painted as paint_disc and paint_text would.
    node_pieces_kept_ = false;
    end_runs();
    paint_ink(InkTiling::kBandGroups, 0, disc_look.chunks, disc_look.ink, disc_left, disc_top,
              disc_showing, disc.colour, last_disc_);
    paint_glyphs(glyphs, label_look, label_showing, label_colour);
    return true;
  }
  // Made in place: a piece is large, and a million nodes make seven million.
  // The pieces of the node painted last are still there: a disc of the same
  // ink at the same place, or a glyph the layout kept, keeps its place and
  // box, and takes only how it shows.
  const std::size_t kept_glyphs =
      node_pieces_kept_ ? std::min(painted_layout_.kept(), node_pieces_.size() - 1) : 0;
  const bool disc_kept = node_pieces_kept_ && node_pieces_[0].ink_number == disc_look.ink &&
                         node_pieces_[0].left == disc_left && node_pieces_[0].top == disc_top;
  node_pieces_.resize(glyphs.size() + 1);
  if (disc_kept) {
    show_piece(node_pieces_[0], disc.colour, disc_showing.opaque_shows, disc_showing.ink_tiles);
  } else {
    set_piece(node_pieces_[0], disc_look.chunks, disc_look.ink, disc_left, disc_top, disc.colour,
              disc_showing.opaque_shows, disc_showing.ink_tiles);
  }
  const auto set_glyph = [&](std::size_t g, std::uint64_t cells) {
    if (g < kept_glyphs) {
      show_piece(node_pieces_[g + 1], label_colour, label_showing.opaque_shows, cells);
      return;
    }
    const int number = label_look.ink_of_glyph[glyphs[g].glyph];
    set_piece(node_pieces_[g + 1], inks_[std::size_t(number)], number, glyphs[g].left,
              glyphs[g].top, label_colour, label_showing.opaque_shows, cells);
  };
  // Two loops, so that the usual one, of a short label, asks nothing more
  // per glyph (on 1M nodes a branch here cost 2 % of the run).
  if (label_showing.glyph_bands_aside) {
    for (std::size_t g = 0; g < glyphs.size(); ++g) set_glyph(g, glyph_tiles(label_showing, g));
  } else {
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      set_glyph(g, glyph_band_byte(label_showing.ink_tiles, g));
    }
  }
  node_pieces_kept_ = true;

  const bool now = repeats_.plan(node_pieces_);
  for (const RepeatedClusters::Run* run : repeats_.ended()) paint_copies(*run);
  if (now) {
    const std::span<const PaintedPiece> pieces = repeats_.planned();
    for (std::size_t j = 0; j < pieces.size(); ++j) paint_piece(pieces[j], j);
  }
  repeats_.painted();
  return true;
}

// Piece `number` of a node (see piece_look).
void VisiblePainter::paint_piece(const PaintedPiece& piece, std::size_t number) {
  const PieceLook look = piece_look(piece, number);
  paint_ink(look.tiling, look.part, piece.ink, piece.ink_number, piece.left, piece.top,
            look.showing, piece.colour,
            number == 0 ? last_disc_ : painted_glyphs_.at(look.part, piece.ink_number));
}

// The copies of a run: its first turn painted as any piece is, with its
// changes logged. Each pixel that the turn changed is then blended by the
// clusters' pieces, turn after turn, until a turn leaves it as it was or
// the copies run out; a pixel that a whole turn leaves as it was, the next
// leaves so too. A run of the same cluster again and again need only blend
// the pixels the first copy left changed.
void VisiblePainter::paint_copies(const RepeatedClusters::Run& run) {
  std::array<std::size_t, RepeatedClusters::kMostPieces> numbers;  // of the clusters' pieces
  std::size_t size = 0;
  for (std::uint64_t m = run.members; m != 0; m &= m - 1) {
    numbers[size++] = std::size_t(std::countr_zero(m));
  }
  // While no cluster came back, each copy is a cluster of its own. A run
  // has at least as many copies as turns.
  const std::size_t turns = run.turns == 0 ? run.copies : run.turns;
  const bool more = run.copies > turns;
  if (more) {
    copy_changes_.clear();
    change_log_ = &copy_changes_;
  }
  for (std::size_t k = 0; k < turns; ++k) {
    const std::span<const PaintedPiece> cluster = run.cluster(k);
    for (std::size_t t = 0; t < size; ++t) paint_piece(cluster[t], numbers[t]);
  }
  change_log_ = nullptr;
  if (!more) return;
  ++step_;
  const std::span<std::uint8_t* const> pixels =
      turns == 1 ? copy_changes_.changed() : copy_changes_.touched();
  // What each piece of each turn paints on each pixel: its level, 0 where
  // it does not paint it.
  const std::size_t entries = turns * size;
  copy_levels_.assign(pixels.size() * entries, 0);
  for (std::size_t e = 0; e < entries; ++e) {
    piece_levels(run.pieces[e], numbers[e % size], pixels, e, entries);
  }
  std::uint8_t* const first = canvas_.row(0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::uint8_t* const rgb = pixels[i];
    const std::uint16_t* const levels = &copy_levels_[i * entries];
    std::uint8_t v[3] = {rgb[0], rgb[1], rgb[2]};
    const auto blend = [&](std::size_t count) {
      for (std::size_t e = 0; e < count; ++e) {
        if (levels[e] == 0) continue;
        const PaintedPiece& p = run.pieces[e];
        v[0] = blend_channel(v[0], p.colour.red, levels[e]);
        v[1] = blend_channel(v[1], p.colour.green, levels[e]);
        v[2] = blend_channel(v[2], p.colour.blue, levels[e]);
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
    if (v[0] == rgb[0] && v[1] == rgb[1] && v[2] == rgb[2]) continue;
    rgb[0] = v[0];
    rgb[1] = v[1];
    rgb[2] = v[2];
    const auto at = std::size_t(rgb - first) / 3;
    const auto y = std::int32_t(at / kCanvasWidth);
    const auto x = std::int32_t(at % kCanvasWidth);
    if (stamps_) stamps_->changed(y, x, step_);
    if (marks_) marks_->unknown(y, x);
  }
}

// The level at which piece `number` of a node (see paint_piece) paints each
// of `pixels` (in the order of their addresses), as paint_ink paints it,
// into entry `entry` of each pixel's `entries` in copy_levels_; where it
// does not paint, the entry is left as it is.
void VisiblePainter::piece_levels(const PaintedPiece& piece, std::size_t number,
                                  std::span<std::uint8_t* const> pixels, std::size_t entry,
                                  std::size_t entries) {
  const PieceLook look = piece_look(piece, number);
  const std::uint8_t* const first = canvas_.row(0);
  // The pixels and the chunks both come row by row, left to right.
  auto chunk = piece.ink.begin();
  const InkChunk* cells_of = nullptr;
  std::uint64_t cells = 0;
  for (std::size_t i = 0; i < pixels.size() && chunk != piece.ink.end(); ++i) {
    const auto at = std::size_t(pixels[i] - first) / 3;
    const std::int64_t row = std::int64_t(at / kCanvasWidth) - piece.top;
    const std::int64_t column = std::int64_t(at % kCanvasWidth) - piece.left;
    if (row < 0 || column < 0) continue;
    const std::int64_t chunk_column = column & ~std::int64_t{63};
    while (chunk != piece.ink.end() &&
           (chunk->row < row || (chunk->row == row && chunk->column < chunk_column))) {
      ++chunk;
    }
    if (chunk == piece.ink.end() || chunk->row != row || chunk->column != chunk_column) continue;
    if (&*chunk != cells_of) {
      cells_of = &*chunk;
      cells = painted_cells(look.tiling, look.part, *chunk, look.showing);
    }
    const auto bit = std::size_t(column - chunk_column);
    if (((cells >> bit) & 1) != 0) copy_levels_[i * entries + entry] = chunk->levels[bit];
  }
}

// Before anything but a node is painted, or at the end: the runs of copies
// of the nodes before it.
void VisiblePainter::end_runs() {
  repeats_.end_all();
  for (const RepeatedClusters::Run* run : repeats_.ended()) paint_copies(*run);
  repeats_.forget();
}

// A piece of a node: its ink at its place, and the box of its ink's extent
// there, as far as it lies on the canvas.
void VisiblePainter::set_piece(PaintedPiece& p, std::span<const InkChunk> chunks, int ink,
                               std::int64_t left, std::int64_t top, OpaqueColour colour, bool opaque,
                               std::uint64_t cells) const {
  const InkBox box = ink_box(ink, left, top);
  const auto clamp = [](std::int64_t v, std::int32_t most) {
    return std::int32_t(std::clamp<std::int64_t>(v, 0, most));
  };
  p.ink = chunks;
  p.ink_number = ink;
  p.left = left;
  p.top = top;
  show_piece(p, colour, opaque, cells);
  p.box = PixelBox{clamp(box.x0, kCanvasWidth), clamp(box.y0, kCanvasHeight),
                   clamp(box.x1, kCanvasWidth), clamp(box.y1, kCanvasHeight)};
}

// How a piece of a node shows: its colour, whether its opaque cells are
// painted, and which of its cells.
void VisiblePainter::show_piece(PaintedPiece& p, OpaqueColour colour, bool opaque, std::uint64_t cells) {
  p.colour = colour;
  p.opaque = opaque;
  p.cells = cells;
}

DrawResult VisiblePainter::paint_text(const Visibility& showing, const TextOp& text) {
  ++tally_.node_parts_painted;
  node_pieces_kept_ = false;  // its layout is not theirs
  if (showing.whole) {
    end_marks();
    return render_text(canvas_, text.text(), text.look(), text.at().x, text.at().y);
  }
  start_marks();
  const OpaqueColour colour = text.look().colour;
  if (showing.run_count > 0) {
    paint_kept_chunks(showing, colour);
    return {};
  }
  const TextInk& look_ink = text_ink(text.look());
  paint_glyphs(painted_layout_.lay_out(text.text(), *look_ink.face, look_ink.metrics, &look_ink,
                                       text.at().x, text.at().y),
               look_ink, showing, colour);
  return {};
}

// A label remade from the ink of its glyphs laid out.
void VisiblePainter::paint_glyphs(std::span<const GlyphLayout::Placed> glyphs, const TextInk& ink,
                                  const Visibility& showing, OpaqueColour colour) {
  std::int32_t glyph = 0;
  Visibility glyph_showing = showing;  // with the glyph's bands at its byte
  text_parts(
      glyphs, ink,
      [&](std::span<const InkChunk> chunks, std::int64_t left, std::int64_t top, int number) {
        glyph_showing.ink_tiles =
            glyph_band_tiles(glyph_tiles(showing, std::size_t(glyph)), std::size_t(glyph));
        paint_ink(InkTiling::kGlyphBands, glyph, chunks, number, left, top, glyph_showing, colour,
                  painted_glyphs_.at(glyph, number));
        ++glyph;
      });
}

// The kept chunks of a disc or label, keeping the marks up while there are
// any.
void VisiblePainter::paint_kept_chunks(const Visibility& showing, OpaqueColour colour) {
  const int slot = marks_ ? marks_->slot_of(colour) : 0;
  ++step_;
  for (std::uint32_t c = 0; c < showing.run_count; ++c) {
    const VisibleChunk& kept_chunk = visible_chunks_[showing.first_run + c];
    blend_cells<false>(kept_chunk.chunk(inks_), kept_chunk.cells(), kept_chunk.y(), kept_chunk.x(),
                       colour, slot);
  }
}

// A label or a disc remade from its ink: its cells within the parts
// that show, less the opaque ones when none of those shows. `part` counts
// the glyphs of a label; `last` is how the part of its number and ink (see
// PartMemory) of a label, or the last disc, was last painted.
//
// A band of the part painted in the same colour at the same place as
// before, where no pixel changed since before that painting (which thus
// changed nothing), changes nothing again, and is passed over. On a crowded
// ring, the same digits of the labels at one place meet the same pixels
// again and again, and those soon stop changing; the last digit comes
// back every few labels.
void VisiblePainter::paint_ink(InkTiling tiling, std::int32_t part,
                               std::span<const InkChunk> chunks, int ink, std::int64_t left,
                               std::int64_t top, const Visibility& showing, OpaqueColour colour,
                               PaintedPart& last) {
  const int slot = marks_->slot_of(colour);
  ++step_;
  // Only the chunks of bands with a part that shows are looked at; chunks
  // come row by row.
  const std::uint64_t tiles = tiling == InkTiling::kGlyphBands
                                  ? glyph_band_byte(showing.ink_tiles, std::size_t(part))
                                  : showing.ink_tiles;
  std::uint64_t bands = tiling == InkTiling::kGlyphBands ? tiles : nonzero_bytes(tiles);
  const InkExtent& extent = ink_extents_[std::size_t(ink)];
  if (last.ink == chunks.data() && last.left == left && last.top == top && last.colour == colour &&
      (last.opaque || !showing.opaque_shows)) {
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
      if (!stamps_->changed_since(y0, y1, left + extent.first, left + extent.end, last.step)) {
        bands &= ~(std::uint64_t{1} << band);
      }
    }
  }
  last = PaintedPart{chunks.data(), left, top, colour, tiles, showing.opaque_shows, step_};
  // A glyph's bands looked at are bands that show, whose chunks paint all
  // their cells (less the opaque ones when none of those shows).
  const std::uint64_t opaque_kept = showing.opaque_shows ? ~std::uint64_t{0} : 0;
  while (bands != 0) {
    const int first_band = std::countr_zero(bands);
    const int end_band = first_band + std::countr_one(bands >> first_band);
    bands &= ~low_bits(end_band);
    for (const InkChunk& chunk :
         chunks.subspan(extent.band_start[std::size_t(first_band)],
                        extent.band_start[std::size_t(std::min(end_band, 8))] -
                            extent.band_start[std::size_t(first_band)])) {
      std::uint64_t cells = tiling == InkTiling::kGlyphBands
                                ? chunk.ink & (opaque_kept | ~chunk.opaque)
                                : painted_cells(tiling, part, chunk, showing);
      const std::int64_t y = top + chunk.row;
      if (cells == 0 || y < 0 || y >= kCanvasHeight) continue;
      // Cut the cells to the canvas's columns.
      const std::int64_t base = left + chunk.column;
      if (base < 0) cells &= base <= -64 ? 0 : ~low_bits(int(-base));
      if (base > kCanvasWidth - 64)
        cells &= base >= kCanvasWidth ? 0 : low_bits(int(kCanvasWidth - base));
      if (cells == 0) continue;
      if (change_log_ != nullptr) {
        blend_cells<true>(chunk, cells, std::int32_t(y), std::int32_t(base), colour, slot);
      } else {
        blend_cells<false>(chunk, cells, std::int32_t(y), std::int32_t(base), colour, slot);
      }
    }
  }
}

// Blends the cells of a chunk whose first cell is canvas pixel (x, y) in
// `colour`, whose marks are in `slot`. With marks kept, the pixels that hold
// the colour already are passed over (on a crowded ring, most of them) and
// the marks record the pixels that changed (a pixel blended without a change
// holds what it held); with stamps kept, the pixels that change are stamped.
// Each pixel has its level, and the pixels of a chunk are distinct, so they
// are blended one by one, in any order; the opaque ones, which come in long
// runs, are written a run at a time.
template <bool kLogged>
inline void VisiblePainter::blend_cells(const InkChunk& chunk, std::uint64_t cells, std::int32_t y,
                                        std::int32_t x, OpaqueColour colour, int slot) {
  if (marks_) {
    cells &= ~marks_->holding(slot, y, x);
    if (cells == 0) return;
  }
  std::uint8_t* const row = canvas_.row(y);
  std::uint64_t changed = 0;
  for (std::uint64_t blended = cells & ~chunk.opaque; blended != 0; blended &= blended - 1) {
    const int bit = std::countr_zero(blended);
    const int level = chunk.levels[std::size_t(bit)];
    std::uint8_t* const p = row + (std::ptrdiff_t{x} + bit) * 3;
    const std::uint8_t red = blend_channel(p[0], colour.red, level);
    const std::uint8_t green = blend_channel(p[1], colour.green, level);
    const std::uint8_t blue = blend_channel(p[2], colour.blue, level);
    if (red != p[0] || green != p[1] || blue != p[2]) {
      if constexpr (kLogged) change_log_->changing(p);
      p[0] = red;
      p[1] = green;
      p[2] = blue;
      changed |= std::uint64_t{1} << bit;
      if (stamps_) stamps_->changed(y, x + bit, step_);
    }
  }
  const std::uint64_t written = cells & chunk.opaque;
  for (std::uint64_t opaque = written; opaque != 0;) {
    const int first = std::countr_zero(opaque);
    const int end = first + std::countr_one(opaque >> first);
    if constexpr (kLogged) {
      for (int i = first; i < end; ++i) change_log_->changing(row + (std::ptrdiff_t{x} + i) * 3);
    }
    blend_run_on_canvas(canvas_, y, x + first, end - first, colour, 256);
    if (stamps_) stamps_->changed_run(y, x + first, end - first, step_);
    opaque &= ~low_bits(end);
  }
  if (marks_ && (changed | written) != 0) marks_->painted(slot, y, x, changed | written, written);
}

// Marks pay once any disc or text is remade (with stamps, so that bands
// that change nothing are passed over), or once many chunks were kept.
void VisiblePainter::start_marks() {
  if (marks_) return;
  if (any_remade_) {
    marks_.emplace(ink_colours_);
    stamps_.emplace();
  } else if (visible_chunks_.size() >= kMarksFromKeptChunks) {
    marks_.emplace(ink_colours_);
  }
}

void VisiblePainter::end_marks() {
  if (!marks_) return;
  marks_.reset();
  stamps_.reset();
  last_disc_ = PaintedPart{};
  painted_glyphs_.clear();
}

}  // namespace

DrawResult paint_visible(Canvas& canvas, const PaintList& list, VisibleCounts* counts,
                         std::size_t kept_run_budget) {
  VisibleCounts local;
  VisibleCounts& tally = counts != nullptr ? *counts : local;
  tally = VisibleCounts{};
  VisiblePainter painter(canvas, list, tally, kept_run_budget);
  if (!painter.walk_back()) {
    tally = VisibleCounts{};
    return paint_in_order(canvas, list);
  }
  tally.culled = true;
  return painter.paint();
}

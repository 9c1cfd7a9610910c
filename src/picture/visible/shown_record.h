// What the walk back found to show, kept for the painting: for each
// operation of which something shows, whether it is painted whole, from the
// runs and chunks the walk kept, or remade within the parts that show. The
// records are packed, as a million nodes keep some two million of them; a
// record unpacks to exactly one of those three forms.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <variant>
#include <vector>

#include "picture/canvas.h"
#include "picture/visible/ink_tiles.h"
#include "picture/visible/kept_store.h"

/// The rows from `first` to `end` - 1 of a shape; empty when end is 0.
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
  void join(const RowInterval& other) {
    if (!other.empty()) {
      add(other.first);
      add(other.end - 1);
    }
  }
};

/// A run of a line's pixels that shows: row, first column, length and blend
/// level (1 to 256).
struct VisibleRun {
  std::uint16_t y;
  std::uint16_t x;
  std::uint16_t len;
  std::uint16_t level;
};

/// The most inks (disc and glyph shapes) a walk numbers.
constexpr int kMostInks = 1 << 12;

/// A chunk of a label's or disc's ink that shows, in 16 bytes: its cells
/// that show, which chunk of which ink it is, and the canvas pixel of its
/// first cell (row 0 to 899, column -63 to 799).
class VisibleChunk {
 public:
  VisibleChunk() = default;
  VisibleChunk(int ink, std::uint32_t index, std::uint64_t cells, std::int32_t y, std::int32_t x)
      : cells_(cells),
        index_(index),
        place_(std::uint32_t(y) << 22 | std::uint32_t(x + 64) << 12 | std::uint32_t(ink)) {}

  std::uint64_t cells() const { return cells_; }
  int ink() const { return int(place_ & (kMostInks - 1)); }
  std::uint32_t index() const { return index_; }  // of the chunk in its ink
  std::int32_t y() const { return std::int32_t(place_ >> 22); }
  std::int32_t x() const { return std::int32_t((place_ >> 12) & 1023) - 64; }

 private:
  static_assert(kCanvasHeight <= 1024 && kCanvasWidth + 64 <= 1024);
  std::uint64_t cells_;
  std::uint32_t index_;
  std::uint32_t place_;  // row, column + 64 and ink, in 10, 10 and 12 bits
};

/// A kept chunk counts as this many runs against the budget of kept runs.
constexpr std::size_t kRunsPerVisibleChunk = sizeof(VisibleChunk) / sizeof(VisibleRun);

/// Painted whole, as made: a fill, a text not judged, a disc too large.
struct WholeShape {};

/// Painted from what the walk kept: a line's runs, or a disc's or label's
/// chunks, `count` of them from `first` on.
struct KeptParts {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

/// Made again when painted, within what shows: the rows and, for a disc or
/// label, the parts of its ink that show (see InkTiling).
/// For a label of more glyphs than `ink_tiles` has bytes for,
/// `glyph_bands_aside` says that `ink_tiles` is instead where the bands of
/// each of its glyphs lie in the record's glyph_bands, a byte a glyph.
struct RemadeParts {
  RowInterval rows;
  std::uint64_t ink_tiles = 0;
  bool glyph_bands_aside = false;
};

/// What shows of an operation that shows.
using Shown = std::variant<WholeShape, KeptParts, RemadeParts>;

/// What the walk found of one shape as it judged it: the kept parts from
/// `first_kept` on (when it keeps), or what a remade shape shows.
struct Judgement {
  bool whole = false;
  std::uint32_t first_kept = 0;
  std::uint32_t kept_count = 0;
  RemadeParts remade;
  bool shows() const { return whole || !remade.rows.empty(); }
  Shown shown() const {
    if (whole) return WholeShape{};
    if (kept_count > 0) return KeptParts{first_kept, kept_count};
    return remade;
  }
};

/// Where the byte of glyph `g` of a label lies in its tiles: glyphs from the
/// last byte on share it.
inline int glyph_band_shift(std::size_t g) { return int(std::min(g, kGlyphBandBytes - 1)) * 8; }

/// The bands of glyph `g` of a label remade that show, from its tiles.
inline std::uint64_t glyph_band_byte(std::uint64_t ink_tiles, std::size_t g) {
  return (ink_tiles >> glyph_band_shift(g)) & 0xff;
}

/// The tiles of a label in which glyph `g` shows the bands of `byte`.
inline std::uint64_t glyph_band_tiles(std::uint64_t byte, std::size_t g) {
  return byte << glyph_band_shift(g);
}

/// An operation of which something shows, with its index, in 16 bytes.
/// Lists of kMostShownIndex operations or more are painted in order.
constexpr std::size_t kShownIndexBits = 40;
constexpr std::size_t kMostShownIndex = std::size_t{1} << kShownIndexBits;
class ShownOp {
 public:
  ShownOp(std::size_t index, const Shown& shown);

  std::size_t index() const {
    return std::size_t{index_low_} | std::size_t(rest_ >> kIndexHigh) << 32;
  }
  void set_index(std::size_t index) {
    index_low_ = std::uint32_t(index);
    rest_ = (rest_ & ((std::uint32_t{1} << kIndexHigh) - 1)) | std::uint32_t(index >> 32)
                                                                   << kIndexHigh;
  }
  Shown shown() const;

 private:
  // The form in two bits, then a remade shape's flag; its rows (each below
  // 1024) in the low 20 bits.
  static constexpr int kForm = 20;
  static constexpr int kAside = 22;
  static constexpr int kIndexHigh = 24;
  static_assert(32 - kIndexHigh == kShownIndexBits - 32);
  static_assert(kCanvasHeight < 1024);
  std::uint64_t parts_ = 0;  // first and count, or ink_tiles
  std::uint32_t index_low_ = 0;
  std::uint32_t rest_ = 0;  // rows, form, flags and the index's high bits
};
static_assert(sizeof(ShownOp) == 16);

/// A run of `copies` copies of one stroke that show alike, from operation
/// `index` on.
struct CopyRun {
  std::size_t index = 0;
  std::size_t copies = 0;
};

/// Everything the walk back hands to the painting.
struct ShownRecord {
  /// The operations of which something shows, last first, and among them
  /// the runs of copies, last first. Kept in blocks, so that growing them
  /// never copies what they hold.
  std::deque<ShownOp> shown;
  std::deque<CopyRun> copy_runs;
  KeptStore<VisibleRun> runs;
  KeptStore<VisibleChunk> chunks;
  KeptStore<std::uint8_t> glyph_bands;  // of long labels remade (see RemadeParts)
  /// The colours of the first discs and texts judged, distinct, and whether
  /// any of them is remade: what the painting's colour marks are made for.
  std::vector<OpaqueColour> ink_colours;
  bool any_remade = false;

  /// The bands of glyph `g` of a label remade that show, as a byte.
  std::uint64_t glyph_tiles(const RemadeParts& label, std::size_t g) const {
    if (label.glyph_bands_aside) [[unlikely]] {
      return glyph_bands[std::size_t(label.ink_tiles) + g];
    }
    return glyph_band_byte(label.ink_tiles, g);
  }
};

// Where the glyphs of a text lie, kept from one text to the next: the labels
// at one place of a crowded ring share their leading digits, and the glyphs
// of those lie where they lay in the label before, so only the glyphs past
// the characters the two texts share are laid out again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/fonts.h"
#include "picture/text.h"

class GlyphLayout {
 public:
  /// A glyph laid out: the canvas cell of the top-left corner of its square.
  struct Placed {
    std::uint32_t glyph;
    std::int64_t left;
    std::int64_t top;
  };

  /// The glyphs of `text` as place_glyphs visits them, in order. `face` and
  /// `m` must be the same whenever `key` is; the glyphs of the text laid out
  /// before with the same key at the same (x, y) are taken over as far as
  /// the two texts share the characters that placed them.
  std::span<const Placed> lay_out(std::string_view text, const Face& face, const TextMetrics& m,
                                  const void* key, std::int32_t x, std::int32_t y) {
    std::size_t kept = 0;
    std::size_t shared = 0;  // characters shared with the text before
    if (key == key_ && x == x_ && y == y_) {
      // A glyph and the pen after it depend only on the characters up to
      // the next one.
      const std::size_t most = std::min(text.size(), text_.size());
      while (shared < most && text[shared] == text_[shared]) ++shared;
      // The glyphs kept are those after which the walk stood within the
      // shared characters. Each glyph takes at least one character, so
      // there are at most `shared`; with one character a glyph, as in a
      // number, all of those.
      kept = std::min(shared, placed_.size());
      while (kept > 0 && after_[kept - 1].next > shared) --kept;
    }
    placed_.resize(kept);
    after_.resize(kept);
    PenState at = kept > 0 ? after_[kept - 1] : PenState{};
    while (at.next < text.size()) {
      const std::size_t before = placed_.size();
      at = place_glyphs_from(text, face, m, x, y, at,
                             [&](std::uint32_t glyph, std::int64_t left, std::int64_t top) {
                               placed_.push_back(Placed{glyph, left, top});
                               return false;
                             });
      if (placed_.size() > before) after_.push_back(at);
    }
    key_ = key;
    x_ = x;
    y_ = y;
    text_.resize(text.size());
    std::copy(text.begin() + std::ptrdiff_t(shared), text.end(),
              text_.begin() + std::ptrdiff_t(shared));
    kept_ = kept;
    return placed_;
  }
  /// How many of the glyphs laid out last were taken over from the text
  /// before: the same glyphs at the same cells.
  std::size_t kept() const { return kept_; }

 private:
  const void* key_ = nullptr;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  std::string text_;
  std::vector<Placed> placed_;
  std::vector<PenState> after_;  // where the walk stood after each glyph placed
  std::size_t kept_ = 0;
};

// Fonts for the picture's text: which installed face stands for a family and
// style (resolved once per run and remembered), and what the text needs of a
// face: glyphs for characters, advances, kerning and rasterised coverage, each
// asked of the font back end once and remembered, whatever the back end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "picture/font_backend.h"
#include "picture/font_failure.h"
#include "picture/kern_table.h"
#include "result.h"

/// A run of `len` cells of one row of a glyph square, all of coverage `k`.
struct CoverageRun {
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::int32_t len = 0;
  std::uint8_t k = 0;  // 1 to 255
};

/// A glyph rasterised at one size: its square's runs of nonzero coverage, row
/// by row from the top, or the system's reason why it could not be rasterised.
struct GlyphSquare {
  std::vector<CoverageRun> runs;
  // Row r's runs are runs[row_start[r]] up to runs[row_start[r + 1]].
  std::vector<std::uint32_t> row_start;
  bool failed = false;
  std::string failure;
};

/// An installed face, loaded by the font back end, with what has been asked
/// of it so far.
class Face {
 public:
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  const std::string& file() const { return file_; }
  int index() const { return index_; }
  /// Units per em of the outlines, advances and kerning.
  int units_per_em() const { return units_per_em_; }

  /// The glyph for a character: its own, else the face's glyph for U+FFFD,
  /// else 0, which means the character is passed over.
  std::uint32_t glyph_for(char32_t character) const {
    if (character < known_glyph_.size() && known_glyph_[character] != 0) {
      return std::uint32_t(known_glyph_[character] - 1);
    }
    return ask_glyph(character);
  }

  /// The glyph's advance width in font units; 0 when it cannot be read.
  std::int32_t advance(std::uint32_t glyph) const {
    if (glyph < kKnownGlyphs && !known_advance_.empty() && known_advance_[glyph] != kUnknown) {
      return known_advance_[glyph];
    }
    return ask_advance(glyph);
  }

  /// The kerning of the ordered pair from the face's 'kern' table, in font
  /// units; 0 without a table or an entry.
  std::int32_t kerning(std::uint32_t left, std::uint32_t right) const {
    if (left >= kKnownGlyphs || right >= kKnownGlyphs) return kern_.kerning(left, right);
    // Pairs of low glyphs (those of ASCII text, mostly) are looked up once,
    // in a row for each left glyph that is met.
    if (known_kerning_.empty()) known_kerning_.resize(kKnownGlyphs);
    std::vector<std::int32_t>& row = known_kerning_[left];
    if (row.empty()) row.assign(kKnownGlyphs, kUnknown);
    std::int32_t& known = row[right];
    if (known == kUnknown) known = kern_.kerning(left, right);
    return known;
  }

  /// Rasterises `glyph` at `em` pixels per em into `cells`, a square of
  /// side n (n * n cells, row 0 at the top), as BackendFace::rasterise does.
  /// On failure the cells are all 0 and the reason names the glyph, the file
  /// and the system's reason.
  Result<void, std::string> rasterise(std::uint32_t glyph, float em, int n,
                                      std::span<std::uint8_t> cells);

  /// The square of `glyph` at `em` pixels per em and side n, as rasterise
  /// makes it, made once and kept for the life of the face: a glyph's square
  /// does not depend on where it is drawn, so the same pixels come out.
  const GlyphSquare& square(std::uint32_t glyph, float em, int n);

 private:
  friend class FontSystem;
  Face(std::unique_ptr<BackendFace> backend_face, const FaceCandidate& candidate);
  // glyph_for and advance when the answer is not remembered: the back end's
  // answer, remembered for low characters and glyphs.
  std::uint32_t ask_glyph(char32_t character) const;
  std::int32_t ask_advance(std::uint32_t glyph) const;

  std::unique_ptr<BackendFace> backend_face_;
  std::string file_;
  int index_ = 0;
  int units_per_em_ = 0;
  std::uint32_t replacement_glyph_ = 0;  // the glyph for U+FFFD, or 0
  std::vector<std::uint8_t> kern_bytes_;
  KernTable kern_;  // refers to kern_bytes_
  static constexpr std::uint32_t kKnownGlyphs = 256;
  static constexpr std::int32_t kUnknown = std::numeric_limits<std::int32_t>::min();
  // Looked up once: characters below 128, advances and kerning pairs of
  // glyphs below kKnownGlyphs; kUnknown until then.
  mutable std::array<std::int64_t, 128> known_glyph_{};  // glyph + 1, 0 unknown
  mutable std::vector<std::int32_t> known_advance_;
  mutable std::vector<std::vector<std::int32_t>> known_kerning_;  // by left glyph
  // Squares made so far, by glyph, em (its bits) and side.
  std::map<std::tuple<std::uint32_t, std::uint32_t, int>, GlyphSquare> squares_;
};

/// Resolves families and styles to installed faces through a font back end,
/// remembering each outcome for the life of the system.
class FontSystem {
 public:
  using FaceResult = Result<std::shared_ptr<Face>, FontFailure>;

  explicit FontSystem(std::unique_ptr<FontBackend> backend);
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  /// The system of the process, on the platform's back end and the system's
  /// configuration, made on first use. It holds the only state that lasts for
  /// the whole run.
  static FontSystem& process_default();

  /// The face for a family and style. The first ask resolves it (or the
  /// failure) through the back end; later asks get the same outcome without
  /// asking the back end again. "sans-serif" stands for the
  /// installed family "Arial" and the families configured as the same.
  FaceResult resolve(const std::string& family, FaceStyle style);

 private:
  FaceResult resolve_uncached(const std::string& family, FaceStyle style);

  std::unique_ptr<FontBackend> backend_;
  std::map<std::pair<std::string, FaceStyle>, FaceResult> cache_;
};

/// A request for text in a family, size and style, with its face resolved
/// when it is made. Making it never fails; a failure it holds is returned by
/// every measuring and drawing with it.
struct FontRequest {
  /// Resolves through the process's font system.
  FontRequest(std::string family, double size, FaceStyle style);
  /// Resolves through `system`. The face is shared, so the request stays
  /// usable after the system is gone.
  FontRequest(FontSystem& system, std::string family, double size, FaceStyle style);

  std::string family;  // as asked for; generic families in lower case
  double size = 0.0;   // height of the line box in pixels
  FaceStyle style = FaceStyle::kNormal;
  FontSystem::FaceResult face;
};

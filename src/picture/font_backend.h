// What drawing text needs of a platform's font system, as an interface with
// one implementation per system (fontconfig and FreeType on Linux). What every
// system shares lives above it: choosing a face (face_matching.h), and
// remembering faces, lookups and glyph squares (fonts.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/face_matching.h"
#include "result.h"

/// One face, loaded by a back end. Nothing here is remembered: Face asks each
/// question once and keeps the answer.
class BackendFace {
 public:
  virtual ~BackendFace() = default;

  /// Units per em of the outlines, advances and kerning; positive.
  virtual int units_per_em() const = 0;

  /// The face's own glyph for a character; 0 when it has none.
  virtual std::uint32_t glyph_for(char32_t character) const = 0;

  /// The glyph's advance width in font units; 0 when it cannot be read.
  virtual std::int32_t advance(std::uint32_t glyph) const = 0;

  /// The face's 'kern' table, its bytes as stored in the font; empty when
  /// the face has none.
  virtual std::vector<std::uint8_t> kern_table() const = 0;

  /// Rasterises `glyph` into `cells`, a square of side n > 0 (n * n cells,
  /// row 0 at the top, all 0 on entry) as 8-bit coverage: the outline without
  /// hinting, scaled by exactly em / units per em (a size rounded to whole or
  /// 1/64 pixels gives other pixels), with the glyph's origin at the point
  /// (0, em) of the square. Ink outside the square is lost. A failure gives
  /// the system's own reason, e.g. "FreeType error 0x14 (invalid outline)",
  /// and leaves the cells undefined.
  virtual Result<void, std::string> rasterise(std::uint32_t glyph, float em, int n,
                                              std::span<std::uint8_t> cells) = 0;
};

/// A platform's font system: which faces are installed for a family, and
/// loading one of them.
class FontBackend {
 public:
  virtual ~FontBackend() = default;

  /// The installed faces of `family` (an installed family name such as
  /// "Arial", never a generic one), with their CSS properties. A system that
  /// declares other families the same as `family` (metric-compatible
  /// substitutes) is asked for them in its own order, and the first with
  /// faces gives them; families it merely suggests as fallbacks never do.
  /// Empty when there is no such face.
  virtual std::vector<FaceCandidate> list_faces(const std::string& family) = 0;

  /// Loads a face that list_faces gave. The face may outlive the back end.
  /// A failure gives the system's own reason, without the file's name.
  virtual Result<std::unique_ptr<BackendFace>, std::string> load_face(
      const FaceCandidate& face) = 0;
};

/// The back end of the platform the program is built for, on the system's
/// own configuration.
std::unique_ptr<FontBackend> make_platform_font_backend();

// Why a text could not be drawn: no face for the family and style, a face
// whose font data cannot be read, or a glyph that cannot be rasterised.
#pragma once

#include <string>

enum class FontFailureKind {
  kNoSuchFace,  // no installed face for `family` and `style`
  kFaceLoad,    // the face was found, its font data cannot be read: `reason`
  kGlyph,       // the system cannot rasterise a glyph: `reason`
};

struct FontFailure {
  FontFailureKind kind = FontFailureKind::kNoSuchFace;
  std::string family;  // the family asked for, generic families in lower case ("sans-serif")
  std::string style;   // "normal" or "bold"
  std::string reason;  // the system's reason, for load and glyph failures
};

/// One line for people, e.g. no face for family "sans-serif" in style "bold".
std::string describe(const FontFailure& failure);

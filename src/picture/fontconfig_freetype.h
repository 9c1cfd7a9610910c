// The font back end of Linux systems: fontconfig tells which families and
// faces are installed, FreeType reads the font files and rasterises glyphs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture/font_backend.h"

typedef struct _FcConfig FcConfig;
class FreeTypeLibrary;

class FontconfigFreeTypeBackend final : public FontBackend {
 public:
  /// A back end that lists faces through `config`, which it keeps a
  /// reference to; nullptr means the system's own fontconfig configuration.
  explicit FontconfigFreeTypeBackend(FcConfig* config = nullptr);
  ~FontconfigFreeTypeBackend() override;
  FontconfigFreeTypeBackend(const FontconfigFreeTypeBackend&) = delete;
  FontconfigFreeTypeBackend& operator=(const FontconfigFreeTypeBackend&) = delete;

  /// Applies the configuration's substitutions to `family` and lists the
  /// families bound to it strongly ("same"), in order, up to the first weakly
  /// bound one; the first of them that lists faces gives them. Variable-font
  /// patterns are left out.
  std::vector<FaceCandidate> list_faces(const std::string& family) override;

  /// Reads the face's file into memory once and opens it there with FreeType.
  Result<std::unique_ptr<BackendFace>, std::string> load_face(const FaceCandidate& face) override;

 private:
  FcConfig* config_ = nullptr;  // referenced; nullptr for the current one
  std::shared_ptr<FreeTypeLibrary> library_;
};

/// The text of a FreeType error code, e.g. "FreeType error 0x14 (invalid
/// outline)".
std::string describe_freetype_error(int error);

// The font back end of Windows: DirectWrite's system font collection lists
// the installed families and faces, and DirectWrite reads the font files and
// rasterises glyphs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture/font_backend.h"

class DirectWriteFactory;

class DirectWriteBackend final : public FontBackend {
 public:
  /// A back end on a DirectWrite factory of its own, shared with the faces
  /// it loads.
  DirectWriteBackend();
  ~DirectWriteBackend() override;
  DirectWriteBackend(const DirectWriteBackend&) = delete;
  DirectWriteBackend& operator=(const DirectWriteBackend&) = delete;

  /// Finds `family` by name in the system font collection and lists its
  /// faces, each with its font file's path and its index there. Faces that
  /// DirectWrite simulates (a bold or oblique made from another face) and
  /// faces that do not come from a local file are left out. Empty without
  /// the family, or when DirectWrite cannot be started.
  std::vector<FaceCandidate> list_faces(const std::string& family) override;

  /// Opens the face at the candidate's file and index.
  Result<std::unique_ptr<BackendFace>, std::string> load_face(const FaceCandidate& face) override;

 private:
  std::shared_ptr<DirectWriteFactory> factory_;
};

/// The text of a failed HRESULT, with the system's own message when it has
/// one, e.g. "DirectWrite error 0x80070002 (The system cannot find the file
/// specified)"; DirectWrite's own codes are named when the system has no
/// message for them.
std::string describe_hresult(long result);

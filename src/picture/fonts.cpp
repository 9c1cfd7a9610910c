// Finding, loading and remembering the face for a family and style.
//
// The font back end (font_backend.h) knows the installed families and faces
// and reads font files; what it answers is the same for every back end from
// here on:
//
// 1. Families. "sans-serif" stands for the installed family "Arial". The
//    back end lists Arial's faces, or those of the first family its system
//    declares the same as Arial (Liberation Sans on Debian). Without any,
//    there is no such face.
// 2. Matching. Among the listed faces, choose_face picks one by the CSS font
//    matching rules (face_matching.h), never by the system's own matcher.
// 3. Loading. The back end loads the chosen face; its 'kern' table is copied
//    out once and read by our own KernTable, so that kerning is the same on
//    every system.
// 4. Remembering. The outcome for each (family, style), face or failure, is
//    kept in the FontSystem, so the back end is asked once per family and
//    style in a run. The process has one FontSystem on the platform's back
//    end; tests make their own on a back end they build. Each face remembers
//    the glyphs of characters below 128, the advances and kerning pairs of
//    glyphs below 256 and every glyph square it made, so text that repeats a
//    few glyphs asks the back end about each of them once.
//
// A back-end failure arrives as the system's own reason and leaves here as a
// FontFailure: a load as kFaceLoad, a glyph as kGlyph, each naming the file.
#include "picture/fonts.h"

#include <algorithm>
#include <bit>
#include <cctype>

// ---------------------------------------------------------------------------
// Faces

Face::Face(std::unique_ptr<BackendFace> backend_face, const FaceCandidate& candidate)
    : backend_face_(std::move(backend_face)),
      file_(candidate.file),
      index_(candidate.index),
      units_per_em_(backend_face_->units_per_em()),
      replacement_glyph_(backend_face_->glyph_for(0xFFFD)),
      kern_bytes_(backend_face_->kern_table()),
      kern_(KernTable::parse(kern_bytes_)) {}

std::uint32_t Face::ask_glyph(char32_t character) const {
  const std::uint32_t own = backend_face_->glyph_for(character);
  const std::uint32_t glyph = own != 0 ? own : replacement_glyph_;
  if (character < known_glyph_.size()) known_glyph_[character] = std::int64_t{glyph} + 1;
  return glyph;
}

std::int32_t Face::ask_advance(std::uint32_t glyph) const {
  if (glyph < kKnownGlyphs && known_advance_.empty()) {
    known_advance_.assign(kKnownGlyphs, kUnknown);
  }
  const std::int32_t advance = backend_face_->advance(glyph);
  if (glyph < kKnownGlyphs) known_advance_[glyph] = advance;
  return advance;
}

Result<void, std::string> Face::rasterise(std::uint32_t glyph, float em, int n,
                                          std::span<std::uint8_t> cells) {
  const std::size_t side = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::fill(cells.begin(), cells.end(), std::uint8_t{0});
  if (side == 0 || cells.size() < side * side) return {};
  auto rasterised = backend_face_->rasterise(glyph, em, n, cells.first(side * side));
  if (!rasterised) {
    std::fill(cells.begin(), cells.end(), std::uint8_t{0});
    return Unexpected{"glyph " + std::to_string(glyph) + " of \"" + file_ +
                      "\": " + rasterised.error()};
  }
  return {};
}

const GlyphSquare& Face::square(std::uint32_t glyph, float em, int n) {
  const auto key = std::make_tuple(glyph, std::bit_cast<std::uint32_t>(em), n);
  if (const auto found = squares_.find(key); found != squares_.end()) return found->second;
  GlyphSquare& square = squares_[key];
  const std::size_t side = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<std::uint8_t> cells(side * side);
  if (auto rasterised = rasterise(glyph, em, n, cells); !rasterised) {
    square.failed = true;
    square.failure = rasterised.error();
    return square;
  }
  square.row_start.assign(side + 1, 0);
  for (std::size_t r = 0; r < side; ++r) {
    square.row_start[r] = std::uint32_t(square.runs.size());
    const std::uint8_t* row = cells.data() + r * side;
    for (std::size_t c = 0; c < side;) {
      std::size_t end = c + 1;
      while (end < side && row[end] == row[c]) ++end;
      if (row[c] != 0) {
        square.runs.push_back(
            CoverageRun{std::int32_t(r), std::int32_t(c), std::int32_t(end - c), row[c]});
      }
      c = end;
    }
  }
  square.row_start[side] = std::uint32_t(square.runs.size());
  return square;
}

// ---------------------------------------------------------------------------
// Resolution

namespace {

// The installed family a requested family stands for.
std::string installed_family(const std::string& family) {
  return family == "sans-serif" ? "Arial" : family;
}

}  // namespace

FontSystem::FontSystem(std::unique_ptr<FontBackend> backend) : backend_(std::move(backend)) {}

FontSystem& FontSystem::process_default() {
  static FontSystem system(make_platform_font_backend());
  return system;
}

FontSystem::FaceResult FontSystem::resolve(const std::string& family, FaceStyle style) {
  const auto key = std::make_pair(family, style);
  if (auto found = cache_.find(key); found != cache_.end()) return found->second;
  return cache_.emplace(key, resolve_uncached(family, style)).first->second;
}

FontSystem::FaceResult FontSystem::resolve_uncached(const std::string& family, FaceStyle style) {
  const std::vector<FaceCandidate> faces = backend_->list_faces(installed_family(family));
  if (faces.empty()) {
    return Unexpected{FontFailure{FontFailureKind::kNoSuchFace, family, style_name(style), ""}};
  }
  const FaceCandidate& chosen = faces[choose_face(faces, wanted_for(style))];
  auto loaded = backend_->load_face(chosen);
  if (!loaded) {
    return Unexpected{FontFailure{FontFailureKind::kFaceLoad, family, style_name(style),
                                  "\"" + chosen.file + "\": " + loaded.error()}};
  }
  return std::shared_ptr<Face>(new Face(std::move(loaded).value(), chosen));
}

// ---------------------------------------------------------------------------
// Requests

namespace {

// Generic family names are case-insensitive and kept in lower case.
std::string normalise_family(std::string family) {
  std::string lower = family;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "sans-serif" ? lower : family;
}

}  // namespace

FontRequest::FontRequest(std::string family, double size, FaceStyle style)
    : FontRequest(FontSystem::process_default(), std::move(family), size, style) {}

FontRequest::FontRequest(FontSystem& system, std::string family_name, double size_px,
                         FaceStyle face_style)
    : family(normalise_family(std::move(family_name))),
      size(size_px),
      style(face_style),
      face(system.resolve(family, face_style)) {}

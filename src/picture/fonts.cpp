// Finding and loading the face for a family and style.
//
// fontconfig knows which fonts are installed and how the administrator
// configured their families; FreeType reads font files and rasterises glyphs.
// We use fontconfig only to substitute and to list, never to match:
//
// 1. Families. "sans-serif" stands for the installed family "Arial". Linux
//    systems rarely carry Arial itself; their configuration declares
//    metric-compatible families as the same family (binding "same", which
//    fontconfig reports as strong). We apply the configuration's
//    substitutions to "Arial" and take the family values in order up to the
//    first weakly bound one. The weak tail holds generic fallbacks such as
//    DejaVu Sans, which look different and measure differently: we never use
//    them. Without any of the strong families, there is no such face.
// 2. Faces. Each of those families is listed with FcFontList, in order; the
//    first family that lists faces is the family. Variable-font patterns
//    (which cover a range of weights) are left out; their named instances
//    are listed as ordinary faces.
// 3. Matching. Among the family's faces choose_face picks by the CSS font
//    matching rules (face_matching.cpp). fontconfig's own matcher weighs
//    stretch, slant and weight differently (weight distance is symmetric on
//    its own scale, width comes last) and always returns something, so it
//    does not serve.
// 4. Loading. The chosen file is read into memory once and handed to FreeType
//    from there; its 'kern' table is copied out once. Nothing is read from
//    the file again for the rest of the run.
// 5. Remembering. The outcome for each (family, style), face or failure, is
//    kept in the FontSystem, so the system is asked once per family and style
//    in a run. The process has one FontSystem on the system's configuration;
//    tests make their own on a configuration they build.
//
// Rasterisation scales the unscaled outline exactly (font units times
// em / units per em, as a 16.16 matrix) rather than going through
// FT_Set_Char_Size, which would round the size to 1/64 pixel (32.2656 instead
// of 32.2581 at size 40). Only the origin shift is rounded to 1/64 pixel,
// since outlines are held in 26.6 fixed point.
#include "picture/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include <bit>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "system_error.h"

// The FreeType library handle, shared by a system and every face it loaded,
// so that faces may outlive the system.
class FreeTypeLibrary {
 public:
  FreeTypeLibrary() { error_ = FT_Init_FreeType(&library_); }
  ~FreeTypeLibrary() {
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

  FT_Library get() const { return library_; }
  FT_Error error() const { return error_; }

 private:
  FT_Library library_ = nullptr;
  FT_Error error_ = 0;
};

// ---------------------------------------------------------------------------
// FreeType errors

std::string describe_freetype_error(int error) {
  struct Entry {
    int code;
    const char* text;
  };
  // FreeType's own error strings are compiled out on Debian
  // (FT_Error_String gives nothing), so the table is built here from the
  // error definitions in FreeType's header.
  static constexpr Entry kEntries[] =
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST \
  { -1, nullptr }         \
  }                       \
  ;
#include FT_ERRORS_H
      char code[16];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(error));
  for (const Entry& entry : kEntries) {
    if (entry.text != nullptr && entry.code == error) {
      return std::string("FreeType error ") + code + " (" + entry.text + ")";
    }
  }
  return std::string("FreeType error ") + code + " (unknown error)";
}

// ---------------------------------------------------------------------------
// Faces

Face::~Face() {
  if (face_ != nullptr) FT_Done_Face(face_);
}

std::uint32_t Face::glyph_for(char32_t character) const {
  if (character < known_glyph_.size() && known_glyph_[character] != 0) {
    return std::uint32_t(known_glyph_[character] - 1);
  }
  const FT_UInt own = FT_Get_Char_Index(face_, character);
  const std::uint32_t glyph = own != 0 ? own : replacement_glyph_;
  if (character < known_glyph_.size()) known_glyph_[character] = std::int64_t{glyph} + 1;
  return glyph;
}

std::int32_t Face::advance(std::uint32_t glyph) const {
  if (glyph < kKnownGlyphs) {
    if (known_advance_.empty()) known_advance_.assign(kKnownGlyphs, kUnknown);
    if (known_advance_[glyph] != kUnknown) return known_advance_[glyph];
  }
  FT_Fixed units = 0;
  // With NO_SCALE the advance comes in font units, not 16.16 pixels.
  const std::int32_t advance = FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &units) != 0
                                   ? 0
                                   : static_cast<std::int32_t>(units);
  if (glyph < kKnownGlyphs) known_advance_[glyph] = advance;
  return advance;
}

Result<void, std::string> Face::rasterise(std::uint32_t glyph, float em, int n,
                                          std::span<std::uint8_t> cells) {
  const std::size_t side = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::fill(cells.begin(), cells.end(), std::uint8_t{0});
  if (side == 0 || cells.size() < side * side) return {};
  const auto fail = [&](const std::string& why) -> Result<void, std::string> {
    std::fill(cells.begin(), cells.end(), std::uint8_t{0});
    return Unexpected{"glyph " + std::to_string(glyph) + " of \"" + file_ + "\": " + why};
  };

  // NO_SCALE gives the outline in font units and implies no hinting.
  FT_Error error = FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
  if (error != 0) return fail(describe_freetype_error(error));
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return fail("the glyph has no outline");

  // Font units to 26.6 pixels at em pixels per em, then the origin up from
  // the square's bottom edge to (0, em) from its top.
  const double scale = double(em) * 64.0 / double(units_per_em_);
  const FT_Fixed fixed = static_cast<FT_Fixed>(std::lround(scale * 65536.0));
  FT_Matrix matrix{fixed, 0, 0, fixed};
  FT_Outline_Transform(&slot->outline, &matrix);
  FT_Outline_Translate(&slot->outline, 0, std::lround((double(n) - double(em)) * 64.0));

  FT_Bitmap bitmap;
  FT_Bitmap_Init(&bitmap);
  bitmap.rows = static_cast<unsigned>(n);
  bitmap.width = static_cast<unsigned>(n);
  bitmap.pitch = n;  // positive: row 0 is the top row
  bitmap.buffer = cells.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  error = FT_Outline_Get_Bitmap(library_->get(), &slot->outline, &bitmap);
  if (error != 0) return fail(describe_freetype_error(error));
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

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Family names compare without regard to case and blanks, as fontconfig does.
std::string family_key(const std::string& family) {
  std::string key;
  for (char c : family) {
    if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

// The installed family a requested family stands for.
std::string installed_family(const std::string& family) {
  return family == "sans-serif" ? "Arial" : family;
}

// The family itself and the families the configuration binds to it
// strongly, in order, up to the first weakly bound one.
std::vector<std::string> same_families(FcConfig* config, const std::string& family) {
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  std::vector<std::string> families;
  std::vector<std::string> keys;
  for (int i = 0;; ++i) {
    FcValue value;
    FcValueBinding binding;
    if (FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) != FcResultMatch) {
      break;
    }
    if (binding == FcValueBindingWeak) break;
    if (value.type != FcTypeString) continue;
    std::string name = reinterpret_cast<const char*>(value.u.s);
    std::string key = family_key(name);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    families.push_back(std::move(name));
  }
  return families;
}

int integer_or(const FcPattern* p, const char* object, int fallback) {
  int value = 0;
  return FcPatternGetInteger(p, object, 0, &value) == FcResultMatch ? value : fallback;
}

// fontconfig's weights are on its own scale (80 regular, 200 bold); CSS
// compares OpenType weights.
int css_weight(const FcPattern* p) {
  FcValue value;
  if (FcPatternGet(p, FC_WEIGHT, 0, &value) != FcResultMatch) return 400;
  double fc_weight = FC_WEIGHT_REGULAR;
  if (value.type == FcTypeInteger) fc_weight = value.u.i;
  if (value.type == FcTypeDouble) fc_weight = value.u.d;
  return FcWeightToOpenType(static_cast<int>(fc_weight));
}

Slant slant_of(const FcPattern* p) {
  const int slant = integer_or(p, FC_SLANT, FC_SLANT_ROMAN);
  if (slant >= FC_SLANT_OBLIQUE) return Slant::kOblique;
  if (slant >= FC_SLANT_ITALIC) return Slant::kItalic;
  return Slant::kUpright;
}

std::vector<FaceCandidate> list_faces(FcConfig* config, const std::string& family) {
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FONTVERSION,
                       FC_VARIABLE, static_cast<char*>(nullptr)));
  std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(config, pattern.get(), objects.get()));
  std::vector<FaceCandidate> faces;
  if (!set) return faces;
  for (int i = 0; i < set->nfont; ++i) {
    const FcPattern* font = set->fonts[i];
    FcBool variable = FcFalse;
    if (FcPatternGetBool(font, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FaceCandidate face;
    face.width = integer_or(font, FC_WIDTH, FC_WIDTH_NORMAL);
    face.slant = slant_of(font);
    face.weight = css_weight(font);
    face.font_version = integer_or(font, FC_FONTVERSION, 0);
    face.file = reinterpret_cast<const char*>(file);
    face.index = integer_or(font, FC_INDEX, 0);
    faces.push_back(std::move(face));
  }
  return faces;
}

// The whole file, or the system's error number. The buffer is sized once
// from the file's size: growing it in steps costs more than the reading.
Result<std::vector<std::uint8_t>, int> read_whole_file(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected{errno};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return Unexpected{error};
  }
  // One byte more than the size, so that the end shows without regrowing.
  std::vector<std::uint8_t> data((info.st_size > 0 ? std::size_t(info.st_size) : 0) + 1);
  std::size_t got = 0;
  for (;;) {
    // A file that grew since fstat is read to its end all the same.
    if (got == data.size()) data.resize(data.size() + 65536);
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Unexpected{error};
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

}  // namespace

FontSystem::FontSystem(FcConfig* config) : library_(std::make_shared<FreeTypeLibrary>()) {
  if (config != nullptr) {
    config_ = FcConfigReference(config);
  } else {
    // One initialisation per process: later systems on the system's
    // configuration share it.
    static const bool initialised = FcInit() == FcTrue;
    (void)initialised;
  }
}

FontSystem::~FontSystem() {
  cache_.clear();
  if (config_ != nullptr) FcConfigDestroy(config_);
}

FontSystem& FontSystem::process_default() {
  static FontSystem system(nullptr);
  return system;
}

FontSystem::FaceResult FontSystem::resolve(const std::string& family, FaceStyle style) {
  const auto key = std::make_pair(family, style);
  if (auto found = cache_.find(key); found != cache_.end()) return found->second;
  return cache_.emplace(key, resolve_uncached(family, style)).first->second;
}

FontSystem::FaceResult FontSystem::resolve_uncached(const std::string& family, FaceStyle style) {
  for (const std::string& same : same_families(config_, installed_family(family))) {
    const std::vector<FaceCandidate> faces = list_faces(config_, same);
    if (faces.empty()) continue;
    return load_face(faces[choose_face(faces, wanted_for(style))], family, style);
  }
  return Unexpected{FontFailure{FontFailureKind::kNoSuchFace, family, style_name(style), ""}};
}

FontSystem::FaceResult FontSystem::load_face(const FaceCandidate& candidate,
                                             const std::string& family, FaceStyle style) {
  const auto fail = [&](const std::string& reason) -> FaceResult {
    return Unexpected{FontFailure{FontFailureKind::kFaceLoad, family, style_name(style),
                                  "\"" + candidate.file + "\": " + reason}};
  };
  if (library_->error() != 0) return fail(describe_freetype_error(library_->error()));

  std::shared_ptr<Face> face(new Face());
  face->library_ = library_;
  face->file_ = candidate.file;
  face->index_ = candidate.index;
  auto data = read_whole_file(candidate.file);
  if (!data) return fail(describe_system_error(data.error()));
  face->data_ = std::move(data).value();

  FT_Face ft = nullptr;
  const FT_Error error =
      FT_New_Memory_Face(library_->get(), face->data_.data(),
                         static_cast<FT_Long>(face->data_.size()), candidate.index, &ft);
  if (error != 0) return fail(describe_freetype_error(error));
  face->face_ = ft;
  if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) return fail("the face has no outlines");
  face->units_per_em_ = ft->units_per_EM;
  face->replacement_glyph_ = FT_Get_Char_Index(ft, 0xFFFD);

  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(ft, TTAG_kern, 0, nullptr, &length) == 0 && length > 0) {
    face->kern_bytes_.resize(length);
    if (FT_Load_Sfnt_Table(ft, TTAG_kern, 0, face->kern_bytes_.data(), &length) == 0) {
      face->kern_ = KernTable::parse(face->kern_bytes_);
    }
  }
  return face;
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

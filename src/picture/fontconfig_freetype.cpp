// Faces through fontconfig and FreeType.
//
// fontconfig knows which fonts are installed and how the administrator
// configured their families; FreeType reads font files and rasterises glyphs.
// We use fontconfig only to substitute and to list, never to match:
//
// 1. Families. Linux systems rarely carry Arial itself; their configuration
//    declares metric-compatible families as the same family (binding "same",
//    which fontconfig reports as strong). We apply the configuration's
//    substitutions to the family and take the family values in order up to
//    the first weakly bound one. The weak tail holds generic fallbacks such
//    as DejaVu Sans, which look different and measure differently: we never
//    use them.
// 2. Faces. Each of those families is listed with FcFontList, in order; the
//    first family that lists faces is the family. Variable-font patterns
//    (which cover a range of weights) are left out; their named instances
//    are listed as ordinary faces. fontconfig's weights are on its own scale
//    (80 regular, 200 bold) and are listed on the OpenType scale CSS uses.
//    fontconfig's own matcher weighs stretch, slant and weight differently
//    from CSS and always returns something, so it does not serve: the caller
//    chooses with choose_face.
// 3. Loading. The chosen file is read into memory once and handed to FreeType
//    from there; nothing is read from the file again for the rest of the run.
//
// Rasterisation scales the unscaled outline exactly (font units times
// em / units per em, as a 16.16 matrix) rather than going through
// FT_Set_Char_Size, which would round the size to 1/64 pixel (32.2656 instead
// of 32.2581 at size 40). Only the origin shift is rounded to 1/64 pixel,
// since outlines are held in 26.6 fixed point. FT_Outline_Get_Bitmap draws
// into the cells without clearing them, which is why they must arrive as 0.
#include "picture/fontconfig_freetype.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "platform/files.h"
#include "platform/page_memory.h"
#include "system_error.h"

// The address space left free for fontconfig to read its configuration in:
// it takes well under 1 MiB with its cache, a few more without.
constexpr std::size_t kFontconfigRoom = std::size_t{8} << 20;

// The FreeType library handle, shared by a back end and every face it
// loaded, so that faces may outlive the back end.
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
// Listing and loading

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

std::vector<FaceCandidate> list_family(FcConfig* config, const std::string& family) {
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

// A face opened by FreeType from its font file, held in memory.
class FreeTypeFace final : public BackendFace {
 public:
  FreeTypeFace(std::shared_ptr<FreeTypeLibrary> library, FileBytes data)
      : library_(std::move(library)), data_(std::move(data)) {}
  ~FreeTypeFace() override {
    if (face_ != nullptr) FT_Done_Face(face_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  // FreeType's error code, or 0 once the face is open.
  FT_Error open(int index) {
    return FT_New_Memory_Face(library_->get(), data_.data(), static_cast<FT_Long>(data_.size()),
                              index, &face_);
  }
  bool has_outlines() const { return FT_IS_SCALABLE(face_) && face_->units_per_EM != 0; }

  int units_per_em() const override { return face_->units_per_EM; }

  std::uint32_t glyph_for(char32_t character) const override {
    return FT_Get_Char_Index(face_, character);
  }

  std::int32_t advance(std::uint32_t glyph) const override {
    FT_Fixed units = 0;
    // With NO_SCALE the advance comes in font units, not 16.16 pixels.
    if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &units) != 0) return 0;
    return static_cast<std::int32_t>(units);
  }

  std::vector<std::uint8_t> kern_table() const override {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face_, TTAG_kern, 0, nullptr, &length) != 0 || length == 0) return {};
    std::vector<std::uint8_t> bytes(length);
    if (FT_Load_Sfnt_Table(face_, TTAG_kern, 0, bytes.data(), &length) != 0) return {};
    return bytes;
  }

  Result<void, std::string> rasterise(std::uint32_t glyph, float em, int n,
                                      std::span<std::uint8_t> cells) override {
    // NO_SCALE gives the outline in font units and implies no hinting.
    FT_Error error = FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
    if (error != 0) return Unexpected{describe_freetype_error(error)};
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
      return Unexpected{std::string("the glyph has no outline")};
    }

    // Font units to 26.6 pixels at em pixels per em, then the origin up from
    // the square's bottom edge to (0, em) from its top.
    const double scale = double(em) * 64.0 / double(face_->units_per_EM);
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
    if (error != 0) return Unexpected{describe_freetype_error(error)};
    return {};
  }

 private:
  std::shared_ptr<FreeTypeLibrary> library_;  // outlives the face
  FileBytes data_;                            // the font file, which FreeType reads from
  FT_Face face_ = nullptr;
};

}  // namespace

FontconfigFreeTypeBackend::FontconfigFreeTypeBackend(FcConfig* config)
    : library_(std::make_shared<FreeTypeLibrary>()) {
  if (config != nullptr) {
    config_ = FcConfigReference(config);
  } else {
    // One initialisation per process: later back ends on the system's
    // configuration share it.
    static const bool initialised = [] {
      // fontconfig does not survive running out of memory while it reads its
      // configuration (it crashes, short of address space): it starts only
      // with room to spare, and a program that has none stops as out of
      // memory (std::bad_alloc) instead.
      { const PageMemory room(kFontconfigRoom, PageSize::kSmall); }
      return FcInit() == FcTrue;
    }();
    (void)initialised;
  }
}

FontconfigFreeTypeBackend::~FontconfigFreeTypeBackend() {
  if (config_ != nullptr) FcConfigDestroy(config_);
}

std::vector<FaceCandidate> FontconfigFreeTypeBackend::list_faces(const std::string& family) {
  for (const std::string& same : same_families(config_, family)) {
    std::vector<FaceCandidate> faces = list_family(config_, same);
    if (!faces.empty()) return faces;
  }
  return {};
}

Result<std::unique_ptr<BackendFace>, std::string> FontconfigFreeTypeBackend::load_face(
    const FaceCandidate& face) {
  if (library_->error() != 0) return Unexpected{describe_freetype_error(library_->error())};
  auto data = read_whole_file(face.file.c_str());
  if (!data) return Unexpected{describe_system_error(data.error().error_number)};
  auto loaded = std::make_unique<FreeTypeFace>(library_, std::move(data).value());
  if (const FT_Error error = loaded->open(face.index); error != 0) {
    return Unexpected{describe_freetype_error(error)};
  }
  if (!loaded->has_outlines()) return Unexpected{std::string("the face has no outlines")};
  return std::unique_ptr<BackendFace>(std::move(loaded));
}

std::unique_ptr<FontBackend> make_platform_font_backend() {
  return std::make_unique<FontconfigFreeTypeBackend>(nullptr);
}

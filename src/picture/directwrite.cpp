// Faces through DirectWrite.
//
// DirectWrite's system font collection knows the installed families and
// faces, reads font files and rasterises glyphs. We use it to find a family
// and list its faces, never to match:
//
// 1. Families. The family is found by its name in the system font collection
//    (FindFamilyName); Windows carries Arial itself, so no other family is
//    asked for. Without it, there is no such face.
// 2. Faces. Each real face of the family is listed with its CSS properties:
//    DirectWrite's stretch (1 ultra-condensed to 9 ultra-expanded) as the CSS
//    percentage, its style as the slant, its weight (already on the OpenType
//    scale), the 'head' table's revision as the font version, and the font
//    file's path and the face's index in it, so that equally near faces are
//    told apart as on Linux and a failure names the file. Faces DirectWrite
//    would simulate (a bold or oblique made from another face) are not in
//    the file and are left out. choose_face picks among them.
// 3. Loading. The chosen face is opened again from its file and index, as a
//    font file reference of the factory, and kept open for the rest of the
//    run.
//
// Rasterisation asks for a glyph run of one glyph at exactly em pixels per em
// (the run's emSize is a float, as em is) with its baseline origin at
// (0, em), analysed with grey-level anti-aliasing, no grid fitting and the
// natural symmetric rendering mode: the unhinted outline, scaled and placed
// without rounding. DWRITE_TEXTURE_ALIASED_1x1 then holds one grey level a
// pixel; the ClearType 3x1 texture is not what we want, and wine leaves it
// empty. The texture covers its own bounds, in the pixel space where the
// square's top-left corner is (0, 0); we copy the part that lies inside the
// square and lose the rest, as the interface asks.
//
// Every COM object is held by a ComPtr, which releases it; every failed
// HRESULT becomes the system's own message for it.
#include "picture/directwrite.h"

#include <dwrite_2.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------
// COM pointers

namespace {

// Owns one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  /// Where a call that hands out a new reference puts it; the reference held
  /// before is released first.
  T** put() {
    *this = ComPtr();
    return &object_;
  }

  /// The same object through another of its interfaces, or null.
  template <typename U>
  ComPtr<U> as() const {
    ComPtr<U> other;
    if (object_ != nullptr) {
      object_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
    }
    return other;
  }

 private:
  T* object_ = nullptr;
};

// ---------------------------------------------------------------------------
// Text

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(std::max(length, 0)), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  }
  return wide;
}

std::string to_utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(std::size_t(std::max(length, 0)), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), length, nullptr,
                        nullptr);
  }
  return text;
}

}  // namespace

std::string describe_hresult(long result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) LocalFree(buffer);
  // The system's messages end in a full stop and a line end.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  std::string text = to_utf8(message);
  if (text.empty()) {
    // DirectWrite's own codes, which not every system has words for (wine
    // has none), in the words of their definitions.
    static constexpr struct {
      unsigned long code;
      const char* text;
    } kDirectWriteCodes[] = {
        {0x88985000, "DWRITE_E_FILEFORMAT: an error in an input file such as a font file"},
        {0x88985001, "DWRITE_E_UNEXPECTED: an unexpected error in DirectWrite"},
        {0x88985002, "DWRITE_E_NOFONT: the font does not exist"},
        {0x88985003, "DWRITE_E_FILENOTFOUND: the font file could not be found"},
        {0x88985004, "DWRITE_E_FILEACCESS: the font file could not be opened"},
        {0x88985005, "DWRITE_E_FONTCOLLECTIONOBSOLETE: the font collection is out of date"},
    };
    text = "the system has no message for this code";
    for (const auto& entry : kDirectWriteCodes) {
      if (entry.code == static_cast<unsigned long>(result)) text = entry.text;
    }
  }
  return std::string("DirectWrite error ") + code + " (" + text + ")";
}

// ---------------------------------------------------------------------------
// The factory

// The process's DirectWrite factory, shared by the back end and every face it
// loaded, so that faces may outlive the back end.
class DirectWriteFactory {
 public:
  DirectWriteFactory() {
    error_ = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(factory_.put()));
    // Grey-level coverage without grid fitting needs the second version
    // (Windows 8.1 and later); listing and loading do not.
    if (SUCCEEDED(error_)) factory2_ = factory_.as<IDWriteFactory2>();
  }

  IDWriteFactory* get() const { return factory_.get(); }
  IDWriteFactory2* get2() const { return factory2_.get(); }
  HRESULT error() const { return error_; }

 private:
  ComPtr<IDWriteFactory> factory_;
  ComPtr<IDWriteFactory2> factory2_;
  HRESULT error_ = S_OK;
};

// ---------------------------------------------------------------------------
// Listing

namespace {

// DirectWrite's stretch as the CSS percentage.
int css_width(DWRITE_FONT_STRETCH stretch) {
  static constexpr int kWidths[] = {100, 50, 62, 75, 87, 100, 112, 125, 150, 200};
  const int index = int(stretch);
  return index >= 0 && index < int(std::size(kWidths)) ? kWidths[index] : 100;
}

Slant slant_of(DWRITE_FONT_STYLE style) {
  switch (style) {
    case DWRITE_FONT_STYLE_ITALIC:
      return Slant::kItalic;
    case DWRITE_FONT_STYLE_OBLIQUE:
      return Slant::kOblique;
    default:
      return Slant::kUpright;
  }
}

// The 'head' table's fontRevision (16.16), 0 when it cannot be read.
int font_revision(IDWriteFontFace* face) {
  const void* data = nullptr;
  UINT32 size = 0;
  void* context = nullptr;
  BOOL exists = FALSE;
  if (FAILED(face->TryGetFontTable(DWRITE_MAKE_OPENTYPE_TAG('h', 'e', 'a', 'd'), &data, &size,
                                   &context, &exists))) {
    return 0;
  }
  int revision = 0;
  if (exists && size >= 8) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    revision = int((std::uint32_t(bytes[4]) << 24) | (std::uint32_t(bytes[5]) << 16) |
                   (std::uint32_t(bytes[6]) << 8) | std::uint32_t(bytes[7]));
  }
  if (exists) face->ReleaseFontTable(context);
  return revision;
}

// The path of the face's only font file, when it is a local file; empty
// otherwise.
std::string local_file_path(IDWriteFontFace* face) {
  UINT32 count = 0;
  if (FAILED(face->GetFiles(&count, nullptr)) || count != 1) return {};
  ComPtr<IDWriteFontFile> file;
  if (FAILED(face->GetFiles(&count, file.put())) || !file) return {};
  const void* key = nullptr;
  UINT32 key_size = 0;
  ComPtr<IDWriteFontFileLoader> loader;
  if (FAILED(file->GetReferenceKey(&key, &key_size)) || FAILED(file->GetLoader(loader.put()))) {
    return {};
  }
  const auto local = loader.as<IDWriteLocalFontFileLoader>();
  UINT32 length = 0;
  if (!local || FAILED(local->GetFilePathLengthFromKey(key, key_size, &length))) return {};
  std::wstring path(std::size_t(length) + 1, L'\0');
  if (FAILED(local->GetFilePathFromKey(key, key_size, path.data(), length + 1))) return {};
  path.resize(length);
  return to_utf8(path);
}

// ---------------------------------------------------------------------------
// Faces

// A face opened by DirectWrite from its font file.
class DirectWriteFace final : public BackendFace {
 public:
  DirectWriteFace(std::shared_ptr<DirectWriteFactory> factory, ComPtr<IDWriteFontFace> face)
      : factory_(std::move(factory)), face_(std::move(face)) {
    DWRITE_FONT_METRICS metrics{};
    face_->GetMetrics(&metrics);
    units_per_em_ = metrics.designUnitsPerEm;
    glyph_count_ = face_->GetGlyphCount();
  }

  int units_per_em() const override { return units_per_em_; }

  std::uint32_t glyph_for(char32_t character) const override {
    const UINT32 code_point = character;
    UINT16 glyph = 0;
    if (FAILED(face_->GetGlyphIndices(&code_point, 1, &glyph))) return 0;
    return glyph;
  }

  std::int32_t advance(std::uint32_t glyph) const override {
    if (glyph >= glyph_count_) return 0;
    const UINT16 index = UINT16(glyph);
    DWRITE_GLYPH_METRICS metrics{};
    if (FAILED(face_->GetDesignGlyphMetrics(&index, 1, &metrics, FALSE))) return 0;
    return std::int32_t(metrics.advanceWidth);
  }

  std::vector<std::uint8_t> kern_table() const override {
    const void* data = nullptr;
    UINT32 size = 0;
    void* context = nullptr;
    BOOL exists = FALSE;
    if (FAILED(face_->TryGetFontTable(DWRITE_MAKE_OPENTYPE_TAG('k', 'e', 'r', 'n'), &data, &size,
                                      &context, &exists)) ||
        !exists) {
      return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> table(bytes, bytes + size);
    face_->ReleaseFontTable(context);
    return table;
  }

  Result<void, std::string> rasterise(std::uint32_t glyph, float em, int n,
                                      std::span<std::uint8_t> cells) override {
    IDWriteFactory2* factory = factory_->get2();
    if (factory == nullptr) {
      return Unexpected{std::string(
          "this DirectWrite cannot give grey-level coverage without grid fitting (it needs "
          "Windows 8.1 or later)")};
    }
    // DirectWrite (wine's at least) draws nothing for a glyph the face does
    // not have, where a failure says more.
    if (glyph >= glyph_count_) {
      return Unexpected{"the face has no glyph " + std::to_string(glyph) + " (it has " +
                        std::to_string(glyph_count_) + ")"};
    }
    const UINT16 index = UINT16(glyph);
    const FLOAT advance = 0.0f;
    DWRITE_GLYPH_RUN run{};
    run.fontFace = face_.get();
    run.fontEmSize = em;
    run.glyphCount = 1;
    run.glyphIndices = &index;
    run.glyphAdvances = &advance;
    ComPtr<IDWriteGlyphRunAnalysis> analysis;
    HRESULT result = factory->CreateGlyphRunAnalysis(
        &run, nullptr, DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, DWRITE_MEASURING_MODE_NATURAL,
        DWRITE_GRID_FIT_MODE_DISABLED, DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, 0.0f, em,
        analysis.put());
    if (FAILED(result)) return Unexpected{describe_hresult(result)};

    RECT bounds{};
    result = analysis->GetAlphaTextureBounds(DWRITE_TEXTURE_ALIASED_1x1, &bounds);
    if (FAILED(result)) return Unexpected{describe_hresult(result)};
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return {};  // no ink
    const LONG width = bounds.right - bounds.left;
    const LONG height = bounds.bottom - bounds.top;
    std::vector<std::uint8_t> texture(std::size_t(width) * std::size_t(height));
    result = analysis->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &bounds, texture.data(),
                                          UINT32(texture.size()));
    if (FAILED(result)) return Unexpected{describe_hresult(result)};

    // The texture's part inside the square, rows [top, bottom) and columns
    // [left, right) of both.
    const LONG left = std::max<LONG>(bounds.left, 0);
    const LONG right = std::min<LONG>(bounds.right, n);
    const LONG top = std::max<LONG>(bounds.top, 0);
    const LONG bottom = std::min<LONG>(bounds.bottom, n);
    for (LONG y = top; y < bottom; ++y) {
      if (right <= left) break;
      const std::uint8_t* from =
          texture.data() + std::size_t(y - bounds.top) * std::size_t(width) + (left - bounds.left);
      std::copy(from, from + (right - left), cells.data() + std::size_t(y) * std::size_t(n) + left);
    }
    return {};
  }

 private:
  std::shared_ptr<DirectWriteFactory> factory_;  // outlives the face
  ComPtr<IDWriteFontFace> face_;
  int units_per_em_ = 0;
  std::uint32_t glyph_count_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The back end

DirectWriteBackend::DirectWriteBackend() : factory_(std::make_shared<DirectWriteFactory>()) {}

DirectWriteBackend::~DirectWriteBackend() = default;

std::vector<FaceCandidate> DirectWriteBackend::list_faces(const std::string& family) {
  std::vector<FaceCandidate> faces;
  if (FAILED(factory_->error())) return faces;
  ComPtr<IDWriteFontCollection> collection;
  if (FAILED(factory_->get()->GetSystemFontCollection(collection.put(), FALSE))) return faces;
  UINT32 family_index = 0;
  BOOL exists = FALSE;
  if (FAILED(collection->FindFamilyName(to_wide(family).c_str(), &family_index, &exists)) ||
      !exists) {
    return faces;
  }
  ComPtr<IDWriteFontFamily> found;
  if (FAILED(collection->GetFontFamily(family_index, found.put()))) return faces;
  const UINT32 count = found->GetFontCount();
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<IDWriteFont> font;
    if (FAILED(found->GetFont(i, font.put()))) continue;
    if (font->GetSimulations() != DWRITE_FONT_SIMULATIONS_NONE) continue;
    ComPtr<IDWriteFontFace> face;
    if (FAILED(font->CreateFontFace(face.put()))) continue;
    FaceCandidate candidate;
    candidate.file = local_file_path(face.get());
    if (candidate.file.empty()) continue;
    candidate.index = int(face->GetIndex());
    candidate.width = css_width(font->GetStretch());
    candidate.slant = slant_of(font->GetStyle());
    candidate.weight = int(font->GetWeight());
    candidate.font_version = font_revision(face.get());
    faces.push_back(std::move(candidate));
  }
  return faces;
}

Result<std::unique_ptr<BackendFace>, std::string> DirectWriteBackend::load_face(
    const FaceCandidate& face) {
  if (FAILED(factory_->error())) return Unexpected{describe_hresult(factory_->error())};
  ComPtr<IDWriteFontFile> file;
  HRESULT result =
      factory_->get()->CreateFontFileReference(to_wide(face.file).c_str(), nullptr, file.put());
  if (FAILED(result)) return Unexpected{describe_hresult(result)};
  BOOL supported = FALSE;
  DWRITE_FONT_FILE_TYPE file_type = DWRITE_FONT_FILE_TYPE_UNKNOWN;
  DWRITE_FONT_FACE_TYPE face_type = DWRITE_FONT_FACE_TYPE_UNKNOWN;
  UINT32 face_count = 0;
  result = file->Analyze(&supported, &file_type, &face_type, &face_count);
  if (FAILED(result)) return Unexpected{describe_hresult(result)};
  // A file DirectWrite cannot read as a font, or without the face asked for,
  // is what creating the face would refuse with these codes.
  if (!supported) return Unexpected{describe_hresult(DWRITE_E_FILEFORMAT)};
  if (face.index < 0 || UINT32(face.index) >= face_count) {
    return Unexpected{describe_hresult(E_INVALIDARG)};
  }
  ComPtr<IDWriteFontFace> loaded;
  IDWriteFontFile* files[] = {file.get()};
  result = factory_->get()->CreateFontFace(face_type, 1, files, UINT32(face.index),
                                           DWRITE_FONT_SIMULATIONS_NONE, loaded.put());
  if (FAILED(result)) return Unexpected{describe_hresult(result)};
  auto backend_face = std::make_unique<DirectWriteFace>(factory_, std::move(loaded));
  if (backend_face->units_per_em() <= 0) {
    return Unexpected{std::string("the face has no units per em")};
  }
  return std::unique_ptr<BackendFace>(std::move(backend_face));
}

std::unique_ptr<FontBackend> make_platform_font_backend() {
  return std::make_unique<DirectWriteBackend>();
}

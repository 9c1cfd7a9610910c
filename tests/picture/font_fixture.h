// Deterministic fonts for the text tests: a private fontconfig configuration
// that lists only the font files a test chooses, a font system on it, copies
// of installed font files, and damaged copies made from them.
#pragma once

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/fontconfig_freetype.h"
#include "picture/fonts.h"
#include "support.h"

namespace font_fixture {

// Arial stands for Arimo and Liberation Sans, as on Debian.
inline const char* const kArialIsLiberation =
    "<fontconfig><alias binding=\"same\"><family>Arial</family>"
    "<accept><family>Arimo</family><family>Liberation Sans</family></accept>"
    "</alias></fontconfig>";

/// An installed font file by its file name, from Debian's font folders or
/// else from the system's fontconfig listing.
inline std::filesystem::path installed_font(const std::string& file_name) {
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu"}) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / file_name;
    if (std::filesystem::exists(candidate)) return candidate;
  }
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr));
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  std::filesystem::path found;
  for (int i = 0; set != nullptr && i < set->nfont && found.empty(); ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
        std::filesystem::path(reinterpret_cast<const char*>(file)).filename() == file_name) {
      found = reinterpret_cast<const char*>(file);
    }
  }
  if (set != nullptr) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (found.empty()) {
    throw std::runtime_error("font " + file_name + " is not installed (scripts/setup installs "
                             "fonts-liberation2 and fonts-dejavu-core)");
  }
  return found;
}

inline const std::string kRegular = "LiberationSans-Regular.ttf";
inline const std::string kBold = "LiberationSans-Bold.ttf";
inline const std::string kDejaVu = "DejaVuSans.ttf";

/// Copies an installed font into `dir` (under `sub`, when given).
inline std::filesystem::path copy_font(const TempDir& dir, const std::string& file_name,
                                       const std::string& sub = "") {
  const std::filesystem::path folder = sub.empty() ? dir.path() : dir.path() / sub;
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / file_name;
  std::filesystem::copy_file(installed_font(file_name), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;

/// A configuration with only `rules` and `files`: no system folders, no cache.
inline ConfigPtr make_config(const std::string& rules, const std::vector<std::filesystem::path>& files) {
  ConfigPtr config(FcConfigCreate());
  if (!FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(rules.c_str()),
                                      FcTrue)) {
    throw std::runtime_error("fontconfig rejected the test rules");
  }
  for (const auto& file : files) {
    if (!FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()))) {
      throw std::runtime_error("fontconfig cannot index " + file.string());
    }
  }
  return config;
}

/// A font system on the fontconfig and FreeType back end, listing through
/// `config`.
inline FontSystem fontconfig_system(const ConfigPtr& config) {
  return FontSystem(std::make_unique<FontconfigFreeTypeBackend>(config.get()));
}

// Big-endian access to a font file held in a string.
inline std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
inline std::uint16_t be16(const std::string& b, std::size_t at) {
  return std::uint16_t((std::uint8_t(b[at]) << 8) | std::uint8_t(b[at + 1]));
}
inline void put_be16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = char(v >> 8);
  b[at + 1] = char(v & 0xFF);
}
inline void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
  put_be16(b, at, std::uint16_t(v >> 16));
  put_be16(b, at + 2, std::uint16_t(v & 0xFFFF));
}

/// Where a table of a TrueType file starts.
inline std::size_t table_offset(const std::string& font, const char (&tag)[5]) {
  const std::uint16_t count = be16(font, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (font.compare(record, 4, tag, 4) == 0) return be32(font, record + 8);
  }
  throw std::runtime_error(std::string("no table ") + tag);
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

/// Sets the face's revision ('head' fontRevision, 16.16), which fontconfig
/// reports as the font version.
inline void set_font_revision(const std::filesystem::path& file, std::uint32_t revision) {
  std::string bytes = read_file(file);
  put_be32(bytes, table_offset(bytes, "head") + 4, revision);
  write_bytes(file, bytes);
}

/// Gives `glyph` an impossible contour count (30,000), so that loading it
/// fails while the face and its other glyphs still load.
inline void break_glyph(const std::filesystem::path& file, std::uint32_t glyph) {
  std::string bytes = read_file(file);
  const std::size_t head = table_offset(bytes, "head");
  const std::size_t loca = table_offset(bytes, "loca");
  const std::size_t glyf = table_offset(bytes, "glyf");
  const bool long_offsets = be16(bytes, head + 50) == 1;
  const std::size_t at = long_offsets ? be32(bytes, loca + 4 * glyph) : 2 * std::size_t(be16(bytes, loca + 2 * glyph));
  put_be16(bytes, glyf + at, 30000);
  write_bytes(file, bytes);
}

}  // namespace font_fixture

// Writes what the Linux font back end reads from the Liberation Sans 2 files,
// for the Windows tests to compare DirectWrite with: usage
// font_reference OUTPUT [FONT_FOLDER]. The Windows tests run with a test
// family "Arial" renamed from the same two files, so the glyphs, advances and
// kerning must be equal and the coverage close.
//
// The file is text, one record a line, a face's records after its line:
//   face normal|bold FILE_NAME UNITS_PER_EM
//   glyph CHARACTER GLYPH ADVANCE                 (characters as numbers)
//   kern LEFT_CHARACTER RIGHT_CHARACTER KERNING   (nonzero pairs only)
//   square CHARACTER SIZE N, then N lines of N coverage cells as hex pairs
// for the text sizes the picture uses: 40 (the labels, bold) and 30 (the
// verdict), each at em = size / 1.24 and side n = size truncated.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "picture/fontconfig_freetype.h"
#include "picture/kern_table.h"

namespace {

// The characters of the picture's texts, and a few that kern with them.
const std::u32string kCharacters = U"0123456789(), .LATVWYacefilnopstvwy";
// The characters whose squares are compared: round, straight, a descender,
// a bracket that reaches above and below, and a wide capital.
const std::u32string kSquareCharacters = U"0148LaWy(";
const double kSizes[] = {40.0, 30.0};

bool write_face(std::ostream& out, FontBackend& backend, const std::string& folder,
                const std::string& file_name, const char* style) {
  FaceCandidate candidate;
  candidate.file = folder + "/" + file_name;
  auto loaded = backend.load_face(candidate);
  if (!loaded) {
    std::cerr << "font_reference: " << candidate.file << ": " << loaded.error() << "\n";
    return false;
  }
  BackendFace& face = *loaded.value();
  out << "face " << style << " " << file_name << " " << face.units_per_em() << "\n";
  for (char32_t c : kCharacters) {
    const std::uint32_t glyph = face.glyph_for(c);
    out << "glyph " << std::uint32_t(c) << " " << glyph << " " << face.advance(glyph) << "\n";
  }
  const std::vector<std::uint8_t> kern_bytes = face.kern_table();
  const KernTable kern = KernTable::parse(kern_bytes);
  for (char32_t left : kCharacters) {
    for (char32_t right : kCharacters) {
      const std::int32_t k = kern.kerning(face.glyph_for(left), face.glyph_for(right));
      if (k != 0)
        out << "kern " << std::uint32_t(left) << " " << std::uint32_t(right) << " " << k << "\n";
    }
  }
  for (char32_t c : kSquareCharacters) {
    for (double size : kSizes) {
      const float em = float(size / 1.24);
      const int n = int(size);
      std::vector<std::uint8_t> cells(std::size_t(n) * std::size_t(n), 0);
      auto rasterised = face.rasterise(face.glyph_for(c), em, n, cells);
      if (!rasterised) {
        std::cerr << "font_reference: " << candidate.file << ": " << rasterised.error() << "\n";
        return false;
      }
      out << "square " << std::uint32_t(c) << " " << size << " " << n << "\n";
      for (int r = 0; r < n; ++r) {
        char hex[3];
        for (int col = 0; col < n; ++col) {
          std::snprintf(hex, sizeof hex, "%02x",
                        cells[std::size_t(r) * std::size_t(n) + std::size_t(col)]);
          out << hex;
        }
        out << "\n";
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: font_reference OUTPUT [FONT_FOLDER]\n";
    return 2;
  }
  const std::string folder = argc == 3 ? argv[2] : "/usr/share/fonts/truetype/liberation2";
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "font_reference: cannot write " << argv[1] << "\n";
    return 1;
  }
  FontconfigFreeTypeBackend backend;
  if (!write_face(out, backend, folder, "LiberationSans-Regular.ttf", "normal") ||
      !write_face(out, backend, folder, "LiberationSans-Bold.ttf", "bold")) {
    return 1;
  }
  out.close();
  if (!out) {
    std::cerr << "font_reference: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

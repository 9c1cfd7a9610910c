// The DirectWrite back end, run under Windows (or wine) in a prefix whose only
// "Arial" is the test family the Windows test script installs: Liberation
// Sans 2 Regular and Bold under the family name Arial. What DirectWrite reads
// from it is compared with what the Linux back end reads from the original
// files, written by tests/windows/font_reference.cpp into the file named by
// CYCLECHECK_FONT_REFERENCE.
#include "picture/directwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "picture/fonts.h"

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file name of a path as Windows writes it.
std::string file_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return lower(slash == std::string::npos ? path : path.substr(slash + 1));
}

FontSystem directwrite_system() { return FontSystem(std::make_unique<DirectWriteBackend>()); }

}  // namespace

TEST(DirectWrite, ListsTheTestArialAndResolvesSansSerifToIt) {
  DirectWriteBackend backend;
  std::vector<FaceCandidate> faces = backend.list_faces("Arial");
  std::sort(faces.begin(), faces.end(),
            [](const FaceCandidate& a, const FaceCandidate& b) { return a.weight < b.weight; });
  ASSERT_EQ(faces.size(), 2u) << "the prefix should hold the test Arial's Regular and Bold only";
  const struct {
    int weight;
    const char* file;
  } listed[] = {{400, "arial.ttf"}, {700, "arialbd.ttf"}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(faces[i].weight, listed[i].weight);
    EXPECT_EQ(faces[i].width, 100);
    EXPECT_EQ(faces[i].slant, Slant::kUpright);
    EXPECT_EQ(faces[i].index, 0);
    EXPECT_NE(faces[i].font_version, 0) << "the 'head' table's revision";
    // The script's copy in the Fonts folder, not a font of the machine.
    EXPECT_NE(lower(faces[i].file).find("windows\\fonts\\"), std::string::npos) << faces[i].file;
    EXPECT_EQ(file_name(faces[i].file), listed[i].file) << faces[i].file;
  }

  FontSystem system = directwrite_system();
  const struct {
    FaceStyle style;
    const char* file;
  } resolved[] = {{FaceStyle::kNormal, "arial.ttf"}, {FaceStyle::kBold, "arialbd.ttf"}};
  for (const auto& c : resolved) {
    const auto face = system.resolve("sans-serif", c.style);
    ASSERT_TRUE(face.has_value()) << describe(face.error());
    EXPECT_EQ(file_name(face.value()->file()), c.file);
  }
}

TEST(DirectWrite, AFamilyThatIsNotInstalledHasNoFace) {
  DirectWriteBackend backend;
  EXPECT_TRUE(backend.list_faces("No Such Family Anywhere").empty());
  EXPECT_TRUE(backend.list_faces("").empty());
  FontSystem system = directwrite_system();
  const FontRequest request(system, "No Such Family Anywhere", 30, FaceStyle::kBold);
  ASSERT_FALSE(request.face.has_value());
  EXPECT_EQ(request.face.error().kind, FontFailureKind::kNoSuchFace);
  EXPECT_EQ(request.face.error().family, "No Such Family Anywhere");
  EXPECT_EQ(request.face.error().style, "bold");
}

TEST(DirectWrite, FailedCallsAreDescribedByCodeAndTheSystemsText) {
  // The system's words differ between Windows versions (and wine), so only
  // their presence is checked: no full stop, no line end.
  const std::string known = describe_hresult(long(0x80070002));
  const std::string prefix = "DirectWrite error 0x80070002 (";
  ASSERT_EQ(known.substr(0, prefix.size()), prefix) << known;
  EXPECT_GT(known.size(), prefix.size() + 5) << known;
  EXPECT_EQ(known.back(), ')') << known;
  EXPECT_EQ(known.find_first_of("\r\n"), std::string::npos) << known;
  EXPECT_NE(known[known.size() - 2], '.') << known;
  EXPECT_NE(describe_hresult(long(0x88985000)).find("DirectWrite error 0x88985000 ("),
            std::string::npos);
  EXPECT_EQ(describe_hresult(long(0x88985000)).find("no message"), std::string::npos)
      << "DirectWrite's own codes are named even where the system has no words for them";
  EXPECT_EQ(describe_hresult(long(0xA0B0C0D0)),
            "DirectWrite error 0xA0B0C0D0 (the system has no message for this code)");
}

// ---------------------------------------------------------------------------
// Against the Linux back end

namespace {

struct ReferenceFace {
  int units_per_em = 0;
  std::map<char32_t, std::pair<std::uint32_t, std::int32_t>> glyphs;  // glyph, advance
  std::map<std::pair<char32_t, char32_t>, std::int32_t> kerning;      // nonzero pairs
  struct Square {
    char32_t character;
    double size;
    int n;
    std::vector<std::uint8_t> cells;
  };
  std::vector<Square> squares;
};

// The reference file by style ("normal", "bold"); empty with `error` set
// when it cannot be read.
std::map<std::string, ReferenceFace> read_reference(std::string* error) {
  const char* path = std::getenv("CYCLECHECK_FONT_REFERENCE");
  if (path == nullptr || *path == '\0') {
    *error =
        "CYCLECHECK_FONT_REFERENCE is not set: run the Linux build's font_reference "
        "OUTPUT and name OUTPUT there";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot read the font reference ") + path;
    return {};
  }
  std::map<std::string, ReferenceFace> faces;
  ReferenceFace* face = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "face") {
      std::string style, file;
      face = &faces[(fields >> style >> file, style)];
      fields >> face->units_per_em;
    } else if (face != nullptr && kind == "glyph") {
      std::uint32_t c = 0, glyph = 0;
      std::int32_t advance = 0;
      fields >> c >> glyph >> advance;
      face->glyphs[char32_t(c)] = {glyph, advance};
    } else if (face != nullptr && kind == "kern") {
      std::uint32_t left = 0, right = 0;
      std::int32_t k = 0;
      fields >> left >> right >> k;
      face->kerning[{char32_t(left), char32_t(right)}] = k;
    } else if (face != nullptr && kind == "square") {
      std::uint32_t c = 0;
      ReferenceFace::Square square{};
      fields >> c >> square.size >> square.n;
      square.character = char32_t(c);
      for (int r = 0; r < square.n && std::getline(in, line); ++r) {
        for (int col = 0; col < square.n && 2 * col + 1 < int(line.size()); ++col) {
          square.cells.push_back(std::uint8_t(std::stoi(line.substr(2 * col, 2), nullptr, 16)));
        }
      }
      face->squares.push_back(std::move(square));
    }
    if (!fields && kind != "square") {
      *error = std::string("the font reference ") + path + " has a line it cannot read: " + line;
      return {};
    }
  }
  if (faces.size() != 2) *error = std::string("the font reference ") + path + " lacks a face";
  return faces;
}

// How close DirectWrite's coverage must be to FreeType's. Per cell they are
// not close under wine: its DirectWrite hints the outline whatever grid-fit
// mode is asked for (FreeType's default load) and places the glyph at the
// origin truncated to whole pixels, so a horizontal edge moves by up to a
// pixel and a cell on it differs by up to 190 levels of 255 (measured on
// the squares of the reference). What hinting and a sub-pixel shift keep is
// the ink's amount and place, so those are compared: its area within 6 % (4 %
// measured), its centre within 0.25 pixel across (0.13 measured) and within
// one pixel down (0.52 measured; the truncated baseline fraction is 0.26 at
// size 40). A glyph drawn at a wrong size (such as em = size), from a wrong
// origin, clipped wrongly or transposed is well outside these.
constexpr double kAreaTolerance = 0.06;    // of the reference's area
constexpr double kAcrossTolerance = 0.25;  // pixels
constexpr double kDownTolerance = 1.0;     // pixels

// The ink of a square: its area in pixels and its centre.
struct Ink {
  double sum = 0, sum_x = 0, sum_y = 0;
  void add(int x, int y, std::uint8_t k) {
    sum += k / 255.0;
    sum_x += (x + 0.5) * k / 255.0;
    sum_y += (y + 0.5) * k / 255.0;
  }
  double area() const { return sum; }
  double x() const { return sum_x / sum; }
  double y() const { return sum_y / sum; }
};

}  // namespace

TEST(DirectWrite, ReadsTheSameGlyphsAdvancesKerningAndCoverageAsTheLinuxBackEnd) {
  std::string error;
  const std::map<std::string, ReferenceFace> reference = read_reference(&error);
  ASSERT_TRUE(error.empty()) << error;
  FontSystem system = directwrite_system();
  for (const auto& [style_name_text, expected] : reference) {
    const FaceStyle style = style_name_text == "bold" ? FaceStyle::kBold : FaceStyle::kNormal;
    const auto resolved = system.resolve("sans-serif", style);
    ASSERT_TRUE(resolved.has_value()) << describe(resolved.error());
    Face& face = *resolved.value();
    SCOPED_TRACE(face.file());
    EXPECT_EQ(face.units_per_em(), expected.units_per_em);

    for (const auto& [c, glyph_advance] : expected.glyphs) {
      EXPECT_EQ(face.glyph_for(c), glyph_advance.first) << "character " << std::uint32_t(c);
      EXPECT_EQ(face.advance(face.glyph_for(c)), glyph_advance.second)
          << "character " << std::uint32_t(c);
    }
    EXPECT_GT(expected.kerning.size(), 20u) << "the reference should hold kerning pairs";
    for (const auto& [left, unused_l] : expected.glyphs) {
      for (const auto& [right, unused_r] : expected.glyphs) {
        const auto found = expected.kerning.find({left, right});
        EXPECT_EQ(face.kerning(face.glyph_for(left), face.glyph_for(right)),
                  found == expected.kerning.end() ? 0 : found->second)
            << "pair " << std::uint32_t(left) << ", " << std::uint32_t(right);
      }
    }

    for (const ReferenceFace::Square& square : expected.squares) {
      const float em = float(square.size / 1.24);
      std::vector<std::uint8_t> cells(std::size_t(square.n) * std::size_t(square.n));
      ASSERT_EQ(cells.size(), square.cells.size());
      const auto rasterised = face.rasterise(face.glyph_for(square.character), em, square.n, cells);
      ASSERT_TRUE(rasterised.has_value()) << rasterised.error();
      int largest = 0, differing = 0, inked = 0;
      Ink ours, theirs;
      for (int r = 0; r < square.n; ++r) {
        for (int col = 0; col < square.n; ++col) {
          const std::size_t i = std::size_t(r) * std::size_t(square.n) + std::size_t(col);
          const int difference = std::abs(int(cells[i]) - int(square.cells[i]));
          largest = std::max(largest, difference);
          differing += difference != 0;
          inked += square.cells[i] != 0;
          ours.add(col, r, cells[i]);
          theirs.add(col, r, square.cells[i]);
        }
      }
      ASSERT_GT(inked, 0);
      const std::string what = std::string("character ") + char(square.character) + " at size " +
                               std::to_string(int(square.size));
      EXPECT_NEAR(ours.area(), theirs.area(), kAreaTolerance * theirs.area()) << what;
      EXPECT_NEAR(ours.x(), theirs.x(), kAcrossTolerance) << what;
      EXPECT_NEAR(ours.y(), theirs.y(), kDownTolerance) << what;
      // For the record, where a DirectWrite that keeps to the asked mode
      // (Windows itself) would come out per cell.
      std::cout << "  " << style_name_text << " " << what << ": area " << ours.area() << " for "
                << theirs.area() << ", centre moved by (" << ours.x() - theirs.x() << ", "
                << ours.y() - theirs.y() << "); " << differing << " of " << inked
                << " inked cells differ, by at most " << largest << "\n";
    }
  }
}

TEST(DirectWrite, KeepsOnlyTheInkThatFallsInsideTheSquare) {
  FontSystem system = directwrite_system();
  const auto resolved = system.resolve("sans-serif", FaceStyle::kBold);
  ASSERT_TRUE(resolved.has_value()) << describe(resolved.error());
  Face& face = *resolved.value();
  const float em = float(40 / 1.24);
  for (char32_t c : {U'W', U'y', U'('}) {
    std::vector<std::uint8_t> whole(40 * 40), part(20 * 20);
    ASSERT_TRUE(face.rasterise(face.glyph_for(c), em, 40, whole).has_value());
    ASSERT_TRUE(face.rasterise(face.glyph_for(c), em, 20, part).has_value());
    // The small square is the big one's top-left corner, cell for cell.
    int inside = 0, outside = 0;
    for (int r = 0; r < 40; ++r) {
      for (int col = 0; col < 40; ++col) {
        const std::uint8_t k = whole[std::size_t(r) * 40 + std::size_t(col)];
        if (r < 20 && col < 20) {
          EXPECT_EQ(part[std::size_t(r) * 20 + std::size_t(col)], k)
              << char(c) << " row " << r << " column " << col;
          inside += k != 0;
        } else {
          outside += k != 0;
        }
      }
    }
    EXPECT_GT(inside, 0) << char(c);
    EXPECT_GT(outside, 0) << char(c);
  }
}

// ---------------------------------------------------------------------------
// Failures

namespace {

// The DirectWrite back end with every listed face moved to another file.
class MovedFaces final : public FontBackend {
 public:
  explicit MovedFaces(std::string file) : file_(std::move(file)) {}
  std::vector<FaceCandidate> list_faces(const std::string& family) override {
    std::vector<FaceCandidate> faces = backend_.list_faces(family);
    for (FaceCandidate& face : faces) face.file = file_;
    return faces;
  }
  Result<std::unique_ptr<BackendFace>, std::string> load_face(const FaceCandidate& face) override {
    return backend_.load_face(face);
  }

 private:
  DirectWriteBackend backend_;
  std::string file_;
};

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("cyclecheck-directwrite-" + std::to_string(std::rand()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The test Arial Regular's file in the prefix.
std::string regular_file() {
  for (const FaceCandidate& face : DirectWriteBackend().list_faces("Arial")) {
    if (face.weight == 400) return face.file;
  }
  ADD_FAILURE() << "no Arial Regular";
  return {};
}

}  // namespace

TEST(DirectWrite, AFaceThatCannotBeReadIsAFaceLoadFailureNamingTheFile) {
  const std::string original = read_bytes(regular_file());
  ASSERT_GT(original.size(), 1000u);
  const struct {
    const char* what;
    std::string bytes;  // of the file, or nothing for a missing file
    bool exists;
  } cases[] = {
      {"truncated", original.substr(0, 100), true},
      {"empty", "", true},
      {"not a font", std::string(4096, 'x'), true},
      {"missing", "", false},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    const std::filesystem::path file = folder.path() / "damaged.ttf";
    if (c.exists) write_bytes(file, c.bytes);
    FontSystem system(std::make_unique<MovedFaces>(file.string()));
    const FontRequest request(system, "sans-serif", 30, FaceStyle::kNormal);
    ASSERT_FALSE(request.face.has_value()) << c.what;
    const FontFailure& failure = request.face.error();
    EXPECT_EQ(failure.kind, FontFailureKind::kFaceLoad) << c.what;
    EXPECT_NE(failure.reason.find("DirectWrite error 0x"), std::string::npos)
        << c.what << ": " << failure.reason;
    EXPECT_NE(failure.reason.find(file.string()), std::string::npos)
        << c.what << ": " << failure.reason;
  }
}

/*
 * Runs choose_face over small hand-made lists and checks which candidate wins. The function
 * answers with a position in the list, so both tests look up the face there and compare its file.
 * The first table changes width, slant, weight or version, and its file names mostly serve as
 * labels that tell the candidates apart. The second table holds all of those equal, so that only
 * the path and the index within a collection file can decide.
 */
#include "picture/face_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The index is fixed at 0 and the version defaults to one shared value, so a case that names no
// version cannot be decided by either of them.
FaceCandidate face(int width, Slant slant, int weight, const char* file, int version = 0x20000) {
  return FaceCandidate{width, slant, weight, version, file, 0};
}

constexpr Slant kUp = Slant::kUpright;
constexpr Slant kIt = Slant::kItalic;
constexpr Slant kOb = Slant::kOblique;

}  // namespace

TEST(ChooseFace, FollowsTheCssMatchingOrder) {
  struct Case {
    const char* what;
    std::vector<FaceCandidate> faces;
    FaceWanted wanted;
    const char* expected;
  };
  // Several rows set direction against plain distance. With width 100 wanted, 113 is 13 away and
  // 75 is 25 away, yet 75 wins. With 150 wanted, 113 is 37 away and 200 is 50 away, yet 200 wins.
  const Case cases[] = {
      // Stretch decides before weight: a normal-width regular beats a
      // condensed bold when bold is wanted.
      {"stretch before weight", {face(75, kUp, 700, "cb"), face(100, kUp, 400, "r")}, {100, kUp, 700}, "r"},
      {"normal width: narrower first", {face(113, kUp, 400, "wide"), face(75, kUp, 400, "narrow")}, {100, kUp, 400}, "narrow"},
      {"narrow width wanted, only wider", {face(113, kUp, 400, "a"), face(150, kUp, 400, "b")}, {75, kUp, 400}, "a"},
      {"wide width wanted: wider first", {face(113, kUp, 400, "a"), face(200, kUp, 400, "b")}, {150, kUp, 400}, "b"},
      {"wide width wanted, only narrower", {face(100, kUp, 400, "a"), face(113, kUp, 400, "b")}, {150, kUp, 400}, "b"},
      {"upright wanted: oblique before italic", {face(100, kIt, 400, "i"), face(100, kOb, 400, "o")}, {100, kUp, 400}, "o"},
      {"italic wanted", {face(100, kUp, 400, "u"), face(100, kIt, 400, "i")}, {100, kIt, 400}, "i"},
      {"oblique wanted: italic before upright", {face(100, kUp, 400, "u"), face(100, kIt, 400, "i")}, {100, kOb, 400}, "i"},
      {"slant before weight", {face(100, kIt, 400, "i"), face(100, kUp, 900, "u")}, {100, kUp, 400}, "u"},
      // Weight 700 looks upward first, not at the nearest number.
      {"bold: heavier before lighter", {face(100, kUp, 650, "a"), face(100, kUp, 900, "b")}, {100, kUp, 700}, "b"},
      {"bold: only lighter", {face(100, kUp, 400, "a"), face(100, kUp, 300, "b")}, {100, kUp, 700}, "a"},
      {"400: up to 500 first", {face(100, kUp, 300, "a"), face(100, kUp, 500, "b"), face(100, kUp, 600, "c")}, {100, kUp, 400}, "b"},
      {"400: then lighter", {face(100, kUp, 300, "a"), face(100, kUp, 600, "b")}, {100, kUp, 400}, "a"},
      {"400: then above 500", {face(100, kUp, 700, "a"), face(100, kUp, 600, "b")}, {100, kUp, 400}, "b"},
      {"light: lighter first", {face(100, kUp, 200, "a"), face(100, kUp, 400, "b")}, {100, kUp, 300}, "a"},
      {"light: then heavier", {face(100, kUp, 500, "a"), face(100, kUp, 400, "b")}, {100, kUp, 300}, "b"},
      {"exact weight", {face(100, kUp, 400, "a"), face(100, kUp, 700, "b")}, {100, kUp, 700}, "b"},
      // Equally near faces: newest version, then smallest path.
      {"newest version", {face(100, kUp, 400, "a", 0x10000), face(100, kUp, 400, "b", 0x20000)}, {100, kUp, 400}, "b"},
      {"smallest path", {face(100, kUp, 400, "b"), face(100, kUp, 400, "a")}, {100, kUp, 400}, "a"},
  };
  for (const Case& c : cases) {
    // The result is used as an index without a check, so a row needs at least one face.
    EXPECT_EQ(c.faces[choose_face(c.faces, c.wanted)].file, c.expected) << c.what;
  }
}

// Equally near faces of one collection file (.ttc) go to the smaller index,
// and the path decides before the index; the order in which the system
// lists them never does.
TEST(ChooseFace, BreaksTiesByPathThenIndex) {
  // Width, slant, weight and version match the request below or each other exactly, which leaves
  // nothing but path and index to compare.
  const auto at = [](const char* file, int index) {
    return FaceCandidate{100, kUp, 400, 0x20000, file, index};
  };
  struct Case {
    std::vector<FaceCandidate> faces;
    const char* file;
    int index;
  };
  // The first two rows hold the same pair in both orders, so simply taking the first or the last
  // of equals fails one of them. In the last row index 2 of a.ttc beats index 0 of b.ttc, because
  // the path is compared first.
  const Case cases[] = {
      {{at("b.ttc", 0), at("b.ttc", 3)}, "b.ttc", 0},
      {{at("b.ttc", 3), at("b.ttc", 0)}, "b.ttc", 0},
      {{at("b.ttc", 2), at("b.ttc", 1), at("b.ttc", 4)}, "b.ttc", 1},
      {{at("b.ttc", 0), at("a.ttc", 2)}, "a.ttc", 2},
  };
  for (const Case& c : cases) {
    const FaceCandidate& chosen = c.faces[choose_face(c.faces, {100, kUp, 400})];
    EXPECT_EQ(chosen.file, c.file);
    EXPECT_EQ(chosen.index, c.index) << "among " << c.faces.size() << " faces of " << c.file;
  }
}

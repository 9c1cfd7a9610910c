// Which of a family's installed faces stands for a style: CSS font matching,
// done by our own rules for every font back end alike.
#pragma once

#include <cstddef>
#include <span>
#include <string>

enum class FaceStyle { kNormal, kBold };

/// "normal" or "bold".
const char* style_name(FaceStyle style);

/// How upright a face is, in CSS terms.
enum class Slant { kUpright, kItalic, kOblique };

/// What CSS font matching looks at in one installed face of a family, and
/// where the face is found.
struct FaceCandidate {
  int width = 100;  // stretch as a CSS percentage, 50 to 200
  Slant slant = Slant::kUpright;
  int weight = 400;      // CSS weight, 1 to 1000
  int font_version = 0;  // the face's revision, 16.16 fixed point
  std::string file;
  int index = 0;  // the face's index within its file
};

/// The face properties a request wants.
struct FaceWanted {
  int width = 100;
  Slant slant = Slant::kUpright;
  int weight = 400;
};

/// The face properties for a style: normal stretch, upright, weight 400 for
/// normal and 700 for bold.
FaceWanted wanted_for(FaceStyle style);

/// The position in `faces` (not empty) of the face that CSS font matching
/// picks: nearest stretch, then slant, then weight, each in the CSS search
/// order; equally near faces go to the newest font version, then the smallest
/// file path, then the smallest index.
std::size_t choose_face(std::span<const FaceCandidate> faces, const FaceWanted& wanted);

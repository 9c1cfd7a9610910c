// CSS font matching among the installed faces of one family.
//
// Each property narrows the faces in turn: first stretch, then slant, then
// weight. A step keeps only the faces whose value comes first in that
// property's search order from the wanted value; the next step looks only at
// what is left. So a nearer stretch beats any weight, and a wanted weight is
// not simply the numerically nearest one:
//   - stretch (a percentage): normal or narrower wanted looks at narrower
//     widths, nearest first, then wider ones; wider wanted looks wider first;
//   - slant: upright looks at oblique, then italic; italic at oblique, then
//     upright; oblique at italic, then upright;
//   - weight: 400 to 500 wanted looks upward to 500, then lighter (heaviest
//     first), then above 500 (lightest first); below 400 looks lighter, then
//     heavier; above 500 looks heavier, then lighter.
// Two faces can remain when two versions of a family are installed; the
// newest font version wins, then the smallest path and index, so that the
// order in which a system lists faces never decides.
//
// Back ends list the faces with CSS values (weights on the OpenType scale,
// stretch as a percentage); the system's own matcher is never asked, since
// it weighs these properties differently.
#include "picture/face_matching.h"

#include <algorithm>
#include <limits>
#include <vector>

const char* style_name(FaceStyle style) { return style == FaceStyle::kBold ? "bold" : "normal"; }

FaceWanted wanted_for(FaceStyle style) {
  return FaceWanted{100, Slant::kUpright, style == FaceStyle::kBold ? 700 : 400};
}

namespace {

// The value CSS picks for `wanted` among `present` (not empty).
int nearest_stretch(const std::vector<int>& present, int wanted) {
  const auto has = [&](auto pred) { return std::any_of(present.begin(), present.end(), pred); };
  if (has([&](int v) { return v == wanted; })) return wanted;
  int narrower = std::numeric_limits<int>::min();
  int wider = std::numeric_limits<int>::max();
  for (int v : present) {
    if (v < wanted) narrower = std::max(narrower, v);
    if (v > wanted) wider = std::min(wider, v);
  }
  const bool has_narrower = narrower != std::numeric_limits<int>::min();
  const bool has_wider = wider != std::numeric_limits<int>::max();
  // Normal or narrower wanted: narrower faces first; wider wanted: wider first.
  if (wanted <= 100) return has_narrower ? narrower : wider;
  return has_wider ? wider : narrower;
}

int nearest_weight(const std::vector<int>& present, int wanted) {
  const auto lowest_above = [&](int bound, int limit) {
    int best = std::numeric_limits<int>::max();
    for (int v : present) {
      if (v > bound && v <= limit) best = std::min(best, v);
    }
    return best;
  };
  int below = std::numeric_limits<int>::min();
  for (int v : present) {
    if (v < wanted) below = std::max(below, v);
  }
  const bool has_below = below != std::numeric_limits<int>::min();
  if (std::find(present.begin(), present.end(), wanted) != present.end()) return wanted;
  constexpr int kMax = std::numeric_limits<int>::max();
  if (wanted >= 400 && wanted <= 500) {
    // Up to 500 ascending, then below descending, then above 500 ascending.
    const int up_to_500 = lowest_above(wanted, 500);
    if (up_to_500 != kMax) return up_to_500;
    if (has_below) return below;
    return lowest_above(500, kMax);
  }
  if (wanted < 400) return has_below ? below : lowest_above(wanted, kMax);
  const int above = lowest_above(wanted, kMax);
  return above != kMax ? above : below;
}

Slant nearest_slant(const std::vector<Slant>& present, Slant wanted) {
  static constexpr Slant kOrder[3][3] = {
      {Slant::kUpright, Slant::kOblique, Slant::kItalic},  // upright wanted
      {Slant::kItalic, Slant::kOblique, Slant::kUpright},  // italic wanted
      {Slant::kOblique, Slant::kItalic, Slant::kUpright},  // oblique wanted
  };
  for (Slant s : kOrder[static_cast<int>(wanted)]) {
    if (std::find(present.begin(), present.end(), s) != present.end()) return s;
  }
  return present.front();
}

// Keeps the positions in `keep` whose property (read by `get`) is what `pick`
// chooses among them.
template <typename Get, typename Pick>
void narrow(std::span<const FaceCandidate> faces, std::vector<std::size_t>& keep, Get get,
            Pick pick) {
  std::vector<decltype(get(faces[0]))> present;
  for (std::size_t i : keep) present.push_back(get(faces[i]));
  const auto chosen = pick(present);
  std::erase_if(keep, [&](std::size_t i) { return get(faces[i]) != chosen; });
}

}  // namespace

std::size_t choose_face(std::span<const FaceCandidate> faces, const FaceWanted& wanted) {
  std::vector<std::size_t> keep(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) keep[i] = i;
  narrow(
      faces, keep, [](const FaceCandidate& f) { return f.width; },
      [&](const std::vector<int>& p) { return nearest_stretch(p, wanted.width); });
  narrow(
      faces, keep, [](const FaceCandidate& f) { return f.slant; },
      [&](const std::vector<Slant>& p) { return nearest_slant(p, wanted.slant); });
  narrow(
      faces, keep, [](const FaceCandidate& f) { return f.weight; },
      [&](const std::vector<int>& p) { return nearest_weight(p, wanted.weight); });
  return *std::min_element(keep.begin(), keep.end(), [&](std::size_t a, std::size_t b) {
    const FaceCandidate& x = faces[a];
    const FaceCandidate& y = faces[b];
    if (x.font_version != y.font_version) return x.font_version > y.font_version;
    if (x.file != y.file) return x.file < y.file;
    return x.index < y.index;
  });
}

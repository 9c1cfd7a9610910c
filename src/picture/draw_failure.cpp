/*
 * Turns a failure of the drawing into one line of text. The overload for DrawFailure visits the
 * variant, and the type it holds selects the describe_kind that adds the kind's prefix and
 * details.
 */
#include "picture/draw_failure.h"

#include "system_error.h"

std::string describe(const FontFailure& failure) {
  switch (failure.kind) {
    case FontFailureKind::kNoSuchFace:
      return "no installed face for the font family \"" + failure.family + "\" in style \"" +
             failure.style +
             "\" (the family \"sans-serif\" needs \"Arial\" or a family "
             "configured as the same, such as Liberation Sans)";
    case FontFailureKind::kFaceLoad:
      return "the font face for family \"" + failure.family + "\" in style \"" + failure.style +
             "\" was found but cannot be read: " + failure.reason;
    case FontFailureKind::kGlyph:
      return "a glyph of the font family \"" + failure.family + "\" in style \"" + failure.style +
             "\" cannot be rasterised: " + failure.reason;
  }
  // Reached only if kind holds none of the enumerators handled above.
  return "unknown font failure";
}

namespace {

std::string describe_kind(const FontFailure& failure) {
  // A FontFailure also converts to DrawFailure, but the exact match wins, so this calls the
  // overload above and does not recurse.
  return "font failure: " + describe(failure);
}

std::string describe_kind(const FileFailure& failure) {
  return "file failure: " + failure.action + " \"" + failure.file +
         "\" failed: " + describe_system_error(failure.error_number);
}

std::string describe_kind(const DrawOutOfMemory& failure) {
  // Starting from a std::string makes + join text, as two plain literals cannot be added.
  return std::string("out of memory while ") +
         (failure.step == DrawStep::kDrawing ? "drawing the picture"
                                             : "encoding and saving \"graph.png\"") +
         ": the system refused the program more memory";
}

}  // namespace

std::string describe(const DrawFailure& failure) {
  // The overload is resolved for each alternative at compile time, so a new alternative in
  // DrawFailure needs its own describe_kind before this builds.
  return std::visit([](const auto& kind) { return describe_kind(kind); }, failure);
}

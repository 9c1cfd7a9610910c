// A failure of the picture: a text could not be drawn (font), the picture
// file could not be written (file), or memory ran out (with the step).
#pragma once

#include <string>
#include <variant>

#include "picture/font_failure.h"
#include "result.h"

/// The system's report of a failed file operation.
struct FileFailure {
  std::string action;    // what was being done, e.g. "creating a temporary file"
  std::string file;      // the file it was done to
  int error_number = 0;  // the system's error code
};

/// Where the drawing was when memory ran out.
enum class DrawStep { kDrawing, kSaving };

/// Memory ran out while drawing or saving the picture.
struct DrawOutOfMemory {
  DrawStep step = DrawStep::kDrawing;
};

/// One of the failures above, and only its own details.
using DrawFailure = std::variant<FontFailure, FileFailure, DrawOutOfMemory>;

inline DrawFailure font_draw_failure(FontFailure failure) { return failure; }
inline DrawFailure file_draw_failure(FileFailure failure) { return failure; }
inline DrawFailure out_of_memory_draw_failure(DrawStep step) { return DrawOutOfMemory{step}; }

using DrawResult = Result<void, DrawFailure>;

/// The description that follows "Failed to draw graph: ", naming the kind and
/// carrying its details.
std::string describe(const DrawFailure& failure);

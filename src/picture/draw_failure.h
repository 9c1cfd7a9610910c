// A failure of the picture: of kind font (a text could not be drawn), of
// kind file (the picture file could not be written), or out of memory.
#pragma once

#include <string>

#include "picture/font_failure.h"
#include "result.h"

/// The system's report of a failed file operation.
struct FileFailure {
  std::string action;    // what was being done, e.g. "creating a temporary file"
  std::string file;      // the file it was done to
  int error_number = 0;  // the system's error code
};

enum class DrawFailureKind { kFont, kFile, kOutOfMemory };

/// Where the drawing was when memory ran out.
enum class DrawStep { kDrawing, kSaving };

struct DrawFailure {
  DrawFailureKind kind = DrawFailureKind::kFont;
  FontFailure font;  // when kind is kFont
  FileFailure file;  // when kind is kFile
  DrawStep step = DrawStep::kDrawing;  // when kind is kOutOfMemory
};

inline DrawFailure font_draw_failure(FontFailure failure) {
  return DrawFailure{DrawFailureKind::kFont, std::move(failure), {}};
}
inline DrawFailure file_draw_failure(FileFailure failure) {
  return DrawFailure{DrawFailureKind::kFile, {}, std::move(failure)};
}
inline DrawFailure out_of_memory_draw_failure(DrawStep step) {
  return DrawFailure{DrawFailureKind::kOutOfMemory, {}, {}, step};
}

using DrawResult = Result<void, DrawFailure>;

/// The description that follows "Failed to draw graph: ", naming the kind and
/// carrying its details.
std::string describe(const DrawFailure& failure);

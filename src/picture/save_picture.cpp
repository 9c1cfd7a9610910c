#include "picture/save_picture.h"

#include "picture/png_writer.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// What was being done when replacing the file failed, for "<action>
// "graph.png" failed".
const char* action_of(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kCheckingWriteAccess:
      return "opening for writing";
    case ReplaceStep::kCreatingTemporary:
      return "creating a temporary file for";
    case ReplaceStep::kKeepingPermissions:
      return "setting the permissions of a temporary file for";
    case ReplaceStep::kWriting:
      return "writing a temporary file for";
    case ReplaceStep::kClosing:
      return "closing a temporary file for";
    case ReplaceStep::kRenaming:
      return "renaming a temporary file to";
  }
  return "replacing";
}

}  // namespace

DrawResult save_picture(Canvas& canvas, PictureFile& file) {
  if (file.png.empty()) {
    if (!canvas.has_pixels()) {
      // Pixels handed to an encoding that ran out of memory part way: there
      // is no picture left to write.
      return Unexpected(file_draw_failure(
          FileFailure{"encoding the picture for", file.name, out_of_memory_error_number()}));
    }
    file.png = encode_png(canvas.take_pixels(), Canvas::width(), Canvas::height());
  }
  if (auto written = replace_file(file.name, file.png); !written) {
    const ReplaceFailure& failure = written.error();
    return Unexpected(
        file_draw_failure(FileFailure{action_of(failure.step), file.name, failure.error_number}));
  }
  file.saved = true;
  return {};
}

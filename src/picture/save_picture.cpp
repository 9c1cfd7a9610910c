#include "picture/save_picture.h"

#include <cerrno>

#include "picture/file_replace.h"
#include "picture/png_writer.h"

DrawResult save_picture(Canvas& canvas, PictureFile& file) {
  if (file.png.empty()) {
    if (!canvas.has_pixels()) {
      // Pixels handed to an encoding that ran out of memory part way: there
      // is no picture left to write.
      return Unexpected(
          file_draw_failure(FileFailure{"encoding the picture for", file.name, ENOMEM}));
    }
    file.png = encode_png(canvas.take_pixels(), Canvas::width(), Canvas::height());
  }
  DrawResult written = replace_file(file.name, file.png);
  if (written) file.saved = true;
  return written;
}

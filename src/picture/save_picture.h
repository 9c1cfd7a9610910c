// Saving the picture: the canvas's pixels handed to the PNG encoder once, and
// the file it makes written over "graph.png" whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "picture/draw_failure.h"

/// The file a picture is saved to, and how far saving it has got.
struct PictureFile {
  /// Its name, in the current folder.
  std::string name = "graph.png";
  /// The PNG file of the picture once it is made; a later save writes it again.
  std::vector<std::uint8_t> png;
  /// Set once the picture has been written; an unsaved picture is written
  /// once more when the drawing ends.
  bool saved = false;
};

/// Writes the canvas to file.name as a PNG file and sets file.saved; on
/// failure the picture stays unsaved and any earlier file of that name is left
/// as it was. The first call makes the PNG file, kept in file.png, by handing
/// the canvas's pixels to the encoder, which leaves the canvas without pixels;
/// a later call writes that file again. A canvas without pixels and no file
/// made from them (the encoding ran out of memory) fails of kind file, and
/// nothing is written.
DrawResult save_picture(Canvas& canvas, PictureFile& file);

#include "picture/save_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "png_fixtures.h"
#include "support.h"

using namespace png_fixtures;

namespace {

class SavePicture : public InFreshFolder {};

}  // namespace

TEST_F(SavePicture, WritesAFileThatDecodesToTheCanvas) {
  Canvas canvas = varied_canvas();
  const Canvas drawn = canvas;  // saving takes the canvas's pixels
  PictureFile file;
  const DrawResult saved = save_picture(canvas, file);
  ASSERT_TRUE(saved.has_value()) << describe(saved.error());
  EXPECT_TRUE(file.saved);
  EXPECT_FALSE(canvas.has_pixels());
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});

  std::string error;
  const DecodedPng decoded = decode_png("graph.png", &error);
  ASSERT_TRUE(error.empty()) << error;
  expect_picture_layout(decoded);
  ASSERT_EQ(decoded.rgb.size(), kCanvasBytes);
  EXPECT_TRUE(std::equal(decoded.rgb.begin(), decoded.rgb.end(), drawn.bytes().begin()));
  EXPECT_EQ(as_bytes(read_file("graph.png")), file.png);
  EXPECT_EQ(file.png, encode_canvas(drawn));
}

// Pixels handed to an encoding that stopped part way no longer hold the
// picture: saving refuses a canvas without pixels rather than write nothing
// as the picture.
TEST_F(SavePicture, RefusesACanvasWithoutPixelsAndNoFileMadeOfThem) {
  folder_.write("graph.png", "an older picture");
  Canvas canvas = varied_canvas();
  static_cast<void>(canvas.take_pixels());
  PictureFile file;
  const DrawResult saved = save_picture(canvas, file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(file.saved);
  const auto* failure = std::get_if<FileFailure>(&saved.error());
  ASSERT_NE(failure, nullptr) << describe(saved.error());
  EXPECT_EQ(failure->action, "encoding the picture for");
  EXPECT_EQ(failure->error_number, ENOMEM);
  EXPECT_EQ(read_file("graph.png"), "an older picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

// A file size limit makes the first save fail. Saving took the canvas's
// pixels, so a second attempt, once the limit is gone, must write the file
// made the first time; a third writes it once more.
TEST_F(SavePicture, AgainAfterAFailureWritesTheFileMadeTheFirstTime) {
  folder_.write("graph.png", "an older picture");
  Canvas canvas = varied_canvas();
  const Bytes expected = encode_canvas(canvas);
  PictureFile file;
  const DrawResult saved = [&] {
    const FileSizeLimit limit(10000);
    return save_picture(canvas, file);
  }();

  ASSERT_FALSE(saved.has_value());
  const auto* failure = std::get_if<FileFailure>(&saved.error());
  ASSERT_NE(failure, nullptr) << describe(saved.error());
  EXPECT_EQ(failure->action, "writing a temporary file for");
  EXPECT_EQ(failure->error_number, EFBIG);
  EXPECT_FALSE(file.saved);
  EXPECT_FALSE(canvas.has_pixels());
  EXPECT_EQ(read_file("graph.png"), "an older picture");

  for (int attempt = 2; attempt <= 3; ++attempt) {
    const DrawResult again = save_picture(canvas, file);
    ASSERT_TRUE(again.has_value()) << describe(again.error());
    EXPECT_TRUE(file.saved);
    EXPECT_EQ(as_bytes(read_file("graph.png")), expected) << "attempt " << attempt;
    EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
    std::filesystem::remove("graph.png");
  }
}

// A failed step of the replacement is told as the step that failed, on the
// picture's file.
TEST_F(SavePicture, AFolderNamedLikeThePictureIsAFileFailure) {
  std::filesystem::create_directory("graph.png");
  Canvas canvas = varied_canvas();
  PictureFile file;
  const DrawResult saved = save_picture(canvas, file);
  ASSERT_FALSE(saved.has_value());
  const auto* failure = std::get_if<FileFailure>(&saved.error());
  ASSERT_NE(failure, nullptr) << describe(saved.error());
  EXPECT_EQ(failure->error_number, EISDIR);
  EXPECT_EQ(failure->file, "graph.png");
  EXPECT_EQ(describe(saved.error())
                .rfind("file failure: renaming a temporary file to \"graph.png\" failed: error 21 "
                       "(EISDIR)",
                       0),
            0u)
      << describe(saved.error());
  EXPECT_FALSE(file.saved);
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
  EXPECT_TRUE(std::filesystem::is_empty("graph.png"));
}

// The whole run with its picture: the built program in a throwaway folder,
// "graph.png" decoded with libpng, and the drawing failures end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Rgb = DecodedPng::Rgb;
constexpr Rgb kBackgroundRgb{38, 38, 36};
constexpr Rgb kGreyRgb{72, 72, 68};
constexpr Rgb kOrangeRgb{217, 119, 87};

// Four records at the angles 0, 90, 180 and 270 degrees: anchors (691, 400),
// (399, 108), (107, 400) and (399, 692). Node 1 also lists 4, a connection
// off the cycle 1, 2, 3, 1.
constexpr const char* kSquareCycle = "1:2,3,4\n2:3\n3:1\n4:1\n1,2,3,1\n";
constexpr const char* kSquareOpenPath = "1:2,3,4\n2:3\n3:1\n4:1\n1,2,3\n";

struct Anchor {
  std::uint32_t x, y;
};
constexpr Anchor kAnchors[] = {{691, 400}, {399, 108}, {107, 400}, {399, 692}};

// The pixel 25 rows below an anchor lies inside its disc (within 29 pixels
// of the centre), below its label's glyph squares (which end 22 rows below
// the anchor) and off every line of these fixtures.
Rgb disc_pixel(const DecodedPng& png, std::size_t node) {
  return png.at(kAnchors[node].x, kAnchors[node].y + 25);
}

DecodedPng run_and_decode(const char* data, RunOutcome* outcome_out = nullptr) {
  TempDir dir;
  dir.write("Data.txt", data);
  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  if (outcome_out != nullptr) *outcome_out = outcome;
  std::string error;
  DecodedPng png = decode_png(dir.path() / "graph.png", &error);
  EXPECT_EQ(error, "");
  return png;
}

bool is_background_rect(const DecodedPng& png, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                        std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (png.at(x, y) != kBackgroundRgb) return false;
    }
  }
  return true;
}

bool has_orange_tint(const DecodedPng& png) {
  // Grey, near-white, the background and their blends keep red and green
  // within a few steps of each other; anything orange does not.
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      const Rgb p = png.at(x, y);
      if (p.r > p.g + 8) return true;
    }
  }
  return false;
}

// A fontconfig configuration that knows no font at all.
std::filesystem::path fontless_config(const TempDir& dir) {
  std::filesystem::create_directories(dir.path() / "no-fonts");
  return dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                     (dir.path() / "no-fonts").string() + "</dir><cachedir>" +
                                     (dir.path() / "cache").string() +
                                     "</cachedir></fontconfig>\n");
}

}  // namespace

TEST(Picture, IsAnRgbPngOfTheCanvasSize) { expect_picture_layout(run_and_decode(kSquareCycle)); }

TEST(Picture, KeepsTheBackgroundWhereNothingIsDrawn) {
  const DecodedPng png = run_and_decode(kSquareCycle);
  EXPECT_TRUE(is_background_rect(png, 0, 0, 800, 10));       // top margin
  EXPECT_TRUE(is_background_rect(png, 0, 0, 10, 800));       // left margin
  EXPECT_TRUE(is_background_rect(png, 790, 0, 800, 800));    // right margin
  EXPECT_TRUE(is_background_rect(png, 0, 790, 800, 800));    // bottom margin
  EXPECT_TRUE(is_background_rect(png, 20, 20, 200, 200));    // a corner of the chart
  EXPECT_TRUE(is_background_rect(png, 400, 380, 420, 395));  // the circle's middle
}

TEST(Picture, ColoursCycleDiscsAndLinesOrangeOnlyAfterAPositiveVerdict) {
  const DecodedPng cycle = run_and_decode(kSquareCycle);
  for (std::size_t node = 0; node < 3; ++node) {
    EXPECT_EQ(disc_pixel(cycle, node), kOrangeRgb) << "node " << node + 1;
  }
  EXPECT_EQ(disc_pixel(cycle, 3), kGreyRgb) << "node 4 is off the path";
  // Midpoints of the lines 1-2 (on the cycle) and 1-4 (off it).
  EXPECT_EQ(cycle.at(545, 254), kOrangeRgb);
  EXPECT_EQ(cycle.at(545, 546), kGreyRgb);
  // The line 3 -> 1 runs along rows 398 to 401: orange over grey, one pixel
  // wider.
  EXPECT_EQ(cycle.at(400, 397), kBackgroundRgb);
  EXPECT_EQ(cycle.at(400, 398), kOrangeRgb);
  EXPECT_EQ(cycle.at(400, 402), kOrangeRgb);
  EXPECT_EQ(cycle.at(400, 403), kBackgroundRgb);

  const DecodedPng open = run_and_decode(kSquareOpenPath);
  for (std::size_t node = 0; node < 4; ++node) {
    EXPECT_EQ(disc_pixel(open, node), kGreyRgb) << "node " << node + 1;
  }
  EXPECT_EQ(open.at(545, 254), kGreyRgb);
  EXPECT_EQ(open.at(400, 398), kGreyRgb);
  EXPECT_EQ(open.at(400, 402), kBackgroundRgb);
  EXPECT_FALSE(has_orange_tint(open));
}

TEST(Picture, WritesTheVerdictInTheStripAndLeavesTheRestOfItAlone) {
  // A long path runs off the right edge; its squares stay within rows 825
  // to 854 and start at column 20.
  std::string data = "1:2\n2:1\n";
  for (int i = 0; i < 200; ++i) data += i % 2 == 0 ? "1," : "2,";
  data += "1\n";
  for (const std::string& text : {std::string(kSquareCycle), data}) {
    const DecodedPng png = run_and_decode(text.c_str());
    EXPECT_TRUE(is_background_rect(png, 0, 800, 800, 825));
    EXPECT_TRUE(is_background_rect(png, 0, 855, 800, 900));
    EXPECT_TRUE(is_background_rect(png, 0, 825, 20, 855));
    EXPECT_FALSE(is_background_rect(png, 20, 825, 200, 855)) << "no verdict text";
  }
}

TEST(Picture, WithoutNodeLinesLeavesTheGraphAreaEmpty) {
  RunOutcome outcome;
  const DecodedPng png = run_and_decode("5,6,5\n", &outcome);
  EXPECT_EQ(outcome.out,
            "Starting...\nThere is no node with id that is found in path\n"
            "Loop (5, 6, 5) is not a cycle\nGraph saved to graph.png\nJob done...\n");
  EXPECT_TRUE(is_background_rect(png, 0, 0, 800, 800));
  EXPECT_FALSE(is_background_rect(png, 0, 800, 800, 900));
}

TEST(Picture, ReplacesAnEarlierPicture) {
  TempDir dir;
  dir.write("Data.txt", kSquareCycle);
  dir.write("graph.png", "an earlier file, longer than nothing");
  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(decode_png(dir.path() / "graph.png").width, 800u);
}

TEST(DrawingFailure, AFolderNamedGraphPngEndsTheRunWithTheSystemsReport) {
  TempDir dir;
  dir.write("Data.txt", kSquareCycle);
  std::filesystem::create_directory(dir.path() / "graph.png");
  const RunOutcome outcome = run_program(dir.path());
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "Starting...\nLoop (1, 2, 3, 1) is a cycle\n");
  EXPECT_EQ(outcome.err.rfind("cyclecheck: Failed to draw graph: ", 0), 0u) << outcome.err;
  for (const char* part : {"graph.png", "EISDIR", "Is a directory"}) {
    EXPECT_NE(outcome.err.find(part), std::string::npos) << part << " not in " << outcome.err;
  }
  // Nothing but the data file and the folder is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Data.txt", "graph.png"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "graph.png"));
}

TEST(DrawingFailure, WithoutAFontTheFirstLabelFailsAndThePictureSoFarIsKept) {
  TempDir fonts;
  TempDir dir;
  dir.write("Data.txt", kSquareOpenPath);
  RunOptions options;
  options.environment.push_back("FONTCONFIG_FILE=" + fontless_config(fonts).string());
  const RunOutcome outcome = run_program(dir.path(), options);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "Starting...\nLoop (1, 2, 3) is not a cycle\n");
  EXPECT_EQ(outcome.err.rfind("cyclecheck: Failed to draw graph: ", 0), 0u) << outcome.err;
  for (const char* part : {"font", "\"sans-serif\"", "\"bold\""}) {
    EXPECT_NE(outcome.err.find(part), std::string::npos) << part << " not in " << outcome.err;
  }
  // The lines and the first disc were painted; the second disc was not.
  const DecodedPng png = decode_png(dir.path() / "graph.png");
  ASSERT_EQ(png.width, 800u);
  EXPECT_EQ(png.at(545, 546), kGreyRgb);
  EXPECT_EQ(disc_pixel(png, 0), kGreyRgb);
  EXPECT_EQ(disc_pixel(png, 1), kBackgroundRgb);
  EXPECT_TRUE(is_background_rect(png, 0, 800, 800, 900));
}

TEST(DrawingFailure, WithoutAFontOrNodesTheVerdictFails) {
  TempDir fonts;
  TempDir dir;
  dir.write("Data.txt", "1,2,1\n");
  RunOptions options;
  options.environment.push_back("FONTCONFIG_FILE=" + fontless_config(fonts).string());
  const RunOutcome outcome = run_program(dir.path(), options);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out,
            "Starting...\nThere is no node with id that is found in path\n"
            "Loop (1, 2, 1) is not a cycle\n");
  for (const char* part : {"Failed to draw graph", "\"sans-serif\"", "\"normal\""}) {
    EXPECT_NE(outcome.err.find(part), std::string::npos) << part << " not in " << outcome.err;
  }
  const DecodedPng png = decode_png(dir.path() / "graph.png");
  ASSERT_EQ(png.width, 800u);
  EXPECT_TRUE(is_background_rect(png, 0, 0, 800, 900));
}

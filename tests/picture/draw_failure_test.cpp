/*
 * Feeds hand-built failures of each sort through one describe call and compares the complete text,
 * so any change of wording has to be made here too.
 */
#include "picture/draw_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

// Each kind of failure is told in its own words, with its own details and
// nothing of another kind's.
TEST(DescribeDrawFailure, TellsEachKindWithItsDetails) {
  struct Case {
    DrawFailure failure;
    const char* expected;
  };
  // Only the missing-face case expects the Arial hint; the glyph case has the same family but ends
  // with its reason. EACCES must come out as number, name and system text, here 13 and "Permission
  // denied". The kSaving case passes no file name, yet its text names "graph.png".
  const Case cases[] = {
      {FontFailure{FontFailureKind::kNoSuchFace, "sans-serif", "bold", ""},
       "font failure: no installed face for the font family \"sans-serif\" in style \"bold\" "
       "(the family \"sans-serif\" needs \"Arial\" or a family configured as the same, such as "
       "Liberation Sans)"},
      {FontFailure{FontFailureKind::kGlyph, "sans-serif", "normal", "no outline"},
       "font failure: a glyph of the font family \"sans-serif\" in style \"normal\" cannot be "
       "rasterised: no outline"},
      {FileFailure{"creating a temporary file for", "graph.png", EACCES},
       "file failure: creating a temporary file for \"graph.png\" failed: error 13 (EACCES): "
       "Permission denied"},
      {DrawOutOfMemory{DrawStep::kDrawing},
       "out of memory while drawing the picture: the system refused the program more memory"},
      {DrawOutOfMemory{DrawStep::kSaving},
       "out of memory while encoding and saving \"graph.png\": the system refused the program "
       "more memory"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run shows every wrong text.
  for (const Case& c : cases) EXPECT_EQ(describe(c.failure), c.expected);
}

#include "picture/visible/stroke_hints.h"

#include <gtest/gtest.h>

#include "picture/graph_paint.h"

// The runs of strokes and operations passed over that a list scanned tells,
// at its start, in its middle and at its end.
TEST(ScannedStrokes, FindTheRunOfStrokesEndingAtAnOperation) {
  const TextLook look(FontRequest("sans-serif", 30.0, FaceStyle::kNormal), kNearWhite);
  const PaintOp stroke = PaintOp::of(StrokeOp{{10, 20}, {300, 40}, 4, kGrey});
  const PaintOp wide = PaintOp::of(StrokeOp{{100, 500}, {110, 500}, 9, kOrange});
  const PaintOp disc = PaintOp::of(DiscOp{{900, 900}, 30, kGrey});
  const PaintOp text = PaintOp::of(TextOp::held({1, 1}, "1", look));
  // 0 stroke, 1 nothing, 2 disc, 3 stroke, 4 stroke, 5 text, 6 nothing
  const HeldPaintList list(
      {stroke, PaintOp::nothing(), disc, stroke, wide, text, PaintOp::nothing()});
  const ScannedStrokes hints(list);
  const std::size_t expected[] = {0, 0, 3, 3, 3, 6, 6};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(hints.strokes_from(i), expected[i]) << "operation " << i;
  }
  // The discs' places are not strokes' ends.
  const PixelPoint ends[] = {{10, 20}, {300, 40}, {100, 500}, {110, 500}};
  const StrokeBounds bounds = hints.bounds();
  const StrokeBounds of_ends = bound_of_ends(ends, 9);
  EXPECT_TRUE(bounds.any);
  EXPECT_EQ(bounds.centre_x, of_ends.centre_x);
  EXPECT_EQ(bounds.centre_y, of_ends.centre_y);
  EXPECT_EQ(bounds.radius, of_ends.radius);
  EXPECT_EQ(bounds.widest, 9u);
  EXPECT_FALSE(ScannedStrokes(HeldPaintList({disc, text})).bounds().any);
}

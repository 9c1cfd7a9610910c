/*
 * Builds the verdict's look and its paint operations, the fill ahead of the text because it would
 * otherwise cover the words.
 */
#include "picture/verdict_strip.h"

#include "picture/graph_paint.h"

TextLook verdict_look() {
  return TextLook(FontRequest("sans-serif", kVerdictSize, FaceStyle::kNormal), kNearWhite);
}

HeldPaintList verdict_strip(std::string_view verdict, const TextLook& look) {
  HeldPaintList strip;
  strip.add(PaintOp::of(FillOp{kLowerPane, kBackground}));
  strip.add(PaintOp::of(TextOp::viewing(kVerdictAt, verdict, look)));
  return strip;
}

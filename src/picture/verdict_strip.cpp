#include "picture/verdict_strip.h"

#include "picture/graph_drawing.h"

TextLook verdict_look() {
  return TextLook(FontRequest("sans-serif", kVerdictSize, FaceStyle::kNormal), kNearWhite);
}

DrawResult draw_verdict_strip(Canvas& canvas, std::string_view verdict, const TextLook& look) {
  fill_rect(canvas, {kLowerPane.x0, kLowerPane.y0}, {kLowerPane.x1, kLowerPane.y1}, kBackground.red,
            kBackground.green, kBackground.blue);
  return render_text(canvas, verdict, look, kVerdictAt.x, kVerdictAt.y);
}

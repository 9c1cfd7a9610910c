// The strip below the graph: repainted in the background colour, with the
// verdict written into it.
#pragma once

#include <string_view>

#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/text.h"

constexpr double kVerdictSize = 30.0;           // pixels of line box height
constexpr PixelPoint kVerdictAt{20, 800 + 30};  // top-left corner of the text box

/// The look of the verdict: "sans-serif", size 30, normal, near-white.
TextLook verdict_look();

/// Fills the lower pane with the background colour and draws `verdict` in
/// `look` at (20, 830). A text that fails is returned as the failure.
DrawResult draw_verdict_strip(Canvas& canvas, std::string_view verdict, const TextLook& look);

// The strip below the graph: repainted in the background colour, with the
// verdict written into it.
#pragma once

#include <string_view>

#include "picture/canvas.h"
#include "picture/paint_list.h"
#include "picture/text.h"

constexpr double kVerdictSize = 30.0;           // pixels of line box height
constexpr PixelPoint kVerdictAt{20, 800 + 30};  // top-left corner of the text box

/// The look of the verdict: "sans-serif", size 30, normal, near-white.
TextLook verdict_look();

/// The strip's operations: the lower pane filled with the background colour,
/// then `verdict` in `look` at (20, 830). The list refers to `verdict` and
/// `look`, which must outlive it.
HeldPaintList verdict_strip(std::string_view verdict, const TextLook& look);

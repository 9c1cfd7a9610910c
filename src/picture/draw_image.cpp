#include "picture/draw_image.h"

#include <new>
#include <utility>

#include "picture/canvas.h"
#include "picture/graph_paint.h"
#include "picture/layout.h"
#include "picture/save_picture.h"
#include "picture/verdict_strip.h"
#include "picture/visible/visible_painter.h"

namespace {

// Writes an unsaved picture when the drawing ends, whatever its outcome:
// after a failure the picture as far as it got is kept, and a failed save
// gets one more attempt. The outcome of this write is of no further use,
// and memory running out on the way leaves the file as it was.
class SaveOnRelease {
 public:
  SaveOnRelease(Canvas& canvas, PictureFile& file) : canvas_(canvas), file_(file) {}
  SaveOnRelease(const SaveOnRelease&) = delete;
  SaveOnRelease& operator=(const SaveOnRelease&) = delete;
  ~SaveOnRelease() {
    if (file_.saved) return;
    try {
      static_cast<void>(save_picture(canvas_, file_));
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  Canvas& canvas_;
  PictureFile& file_;
};

DrawResult paint_and_save(Canvas& canvas, PictureFile& file, const NodeList& nodes,
                          const Path& path, const std::string& verdict, RecordIndex index,
                          DrawStep& step) {
  const Positions positions = place_on_circle(std::move(index));
  const Chart chart = make_chart(kUpperPane);
  const GraphStyle style = graph_style();
  const TextLook strip_look = verdict_look();
  const GraphPaintList graph(nodes, path, positions, chart, style);
  const HeldPaintList strip = verdict_strip(verdict, strip_look);
  // The strip, after the graph, holds no stroke.
  const LeadingStrokes strokes(graph.strokes_end(), graph.stroke_bounds());
  if (auto drawn = paint_visible(canvas, JoinedPaintList(graph, strip), &strokes); !drawn) {
    return drawn;
  }
  step = DrawStep::kSaving;
  return save_picture(canvas, file);
}

DrawResult draw_and_save(NodeList nodes, Path path, std::string verdict, RecordIndex index,
                         DrawStep& step) {
  const NodeList owned_nodes = std::move(nodes);
  const Path owned_path = std::move(path);
  const std::string owned_verdict = std::move(verdict);
  // The canvas starts filled with the background colour.
  Canvas canvas(kBackground);
  PictureFile file;
  SaveOnRelease release(canvas, file);
  return paint_and_save(canvas, file, owned_nodes, owned_path, owned_verdict, std::move(index),
                        step);
}

}  // namespace

DrawResult draw_image(NodeList nodes, Path path, std::string verdict, RecordIndex index) {
  DrawStep step = DrawStep::kDrawing;
  try {
    return draw_and_save(std::move(nodes), std::move(path), std::move(verdict), std::move(index),
                         step);
  } catch (const std::bad_alloc&) {
    // Everything the drawing held is given back, the picture as far as it
    // got saved where memory allowed.
    return Unexpected(out_of_memory_draw_failure(step));
  }
}

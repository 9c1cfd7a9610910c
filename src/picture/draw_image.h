// The picture of a run: the graph on its circle, the verdict below it, saved
// as "graph.png".
#pragma once

#include <string>

#include "graph.h"
#include "id_table.h"
#include "picture/draw_failure.h"

/// Places the nodes, paints the edges, the cycle, the nodes and the verdict
/// strip, and saves the picture. Owns what it is given and releases it before
/// returning. The first failure ends the drawing; the picture as far as it
/// got is then still written (once more after a failed save), and that
/// write's outcome is ignored. Memory running out is such a failure, which
/// says whether it came while drawing or while saving. `index` holds the
/// records of `nodes` by id (the index of nodes.ids()); the drawing owns it
/// too.
DrawResult draw_image(NodeList nodes, Path path, std::string verdict, RecordIndex index);

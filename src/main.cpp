// The run, top to bottom: announce, read, check, report, draw, finish.
// Only this file turns a failure into the fatal stop and the exit status,
// running out of memory included.
#include <array>
#include <new>
#include <string>
#include <utility>

#include "console.h"
#include "cycle_check.h"
#include "data_file.h"
#include "graph.h"
#include "id_table.h"
#include "out_of_memory.h"
#include "picture/draw_image.h"
#include "platform/system.h"

namespace {

int run(RunProgress& progress) {
  if (auto printed = print_line("Starting..."); !printed)
    return fatal_stop(describe(printed.error()));

  progress.step = RunStep::kReading;
  DataFile file = read_data_file(kDataFileName, &progress.data_file);
  auto read = read_graph(file.text());
  if (!read) return fatal_stop(describe(read.error()));
  file.release_text();
  Graph graph = std::move(read).value();

  progress.step = RunStep::kChecking;
  // One index of the records by id serves the check and then the drawing.
  RecordIndex index(graph.nodes.ids());
  const auto check = check_cycle(graph.nodes, graph.path, index);
  if (!check) {
    std::string diagnostic = describe(check.error());
    // A file that could not be read has no path line either: say why.
    if (file.state() != DataFileState::kRead) diagnostic += ": " + describe_data_file_state(file);
    return fatal_stop(diagnostic);
  }
  if (check.value().message != CheckMessage::kNone) {
    auto printed = print_line(check_message_text(check.value().message));
    if (!printed) return fatal_stop(describe(printed.error()));
  }
  const bool is_cycle = check.value().is_cycle;
  std::string verdict = build_verdict(graph.path, is_cycle);
  if (auto printed = print_line(verdict); !printed) return fatal_stop(describe(printed.error()));
  // A path that is not a cycle is not drawn: its memory goes now.
  if (!is_cycle) graph.path = Path();

  progress.step = RunStep::kDrawing;
  auto drawn = draw_image(std::move(graph.nodes), std::move(graph.path), std::move(verdict),
                          std::move(index));
  if (!drawn) return fatal_stop("Failed to draw graph: " + describe(drawn.error()));
  if (auto printed = print_line("Graph saved to graph.png"); !printed) {
    return fatal_stop(describe(printed.error()));
  }

  progress.step = RunStep::kFinishing;
  if (auto printed = print_line("Job done..."); !printed)
    return fatal_stop(describe(printed.error()));
  return 0;
}

}  // namespace

int main() {
  tune_allocator_for_short_run();
  RunProgress progress;
  try {
    return run(progress);
  } catch (const std::bad_alloc&) {
    // What the step held is given back by now; the sentence needs none.
    std::array<char, 256> buffer;
    return fatal_stop(out_of_memory_sentence(progress, buffer));
  }
}

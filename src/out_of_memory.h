// The stop when memory runs out: the step of the run that was under way,
// and the one sentence that says so, made without taking any memory.
#pragma once

#include <span>
#include <string_view>

#include "platform/files.h"

/// The steps of a run, in order.
enum class RunStep {
  kStarting,
  kReading,   // reading and parsing ./Data.txt
  kChecking,  // checking the path and writing the verdict
  kDrawing,   // drawing and saving graph.png
  kFinishing,
};

/// How far a run has come: its step, and how much of ./Data.txt it has
/// taken in.
struct RunProgress {
  RunStep step = RunStep::kStarting;
  ReadProgress data_file;
};

/// "out of memory while reading ./Data.txt (104857600 bytes): the system
/// refused the program more memory", written into `buffer` (cut short if it
/// is too small). The bytes are those of progress.data_file: the file's
/// size, or what was read of a pipe, which has none; without them when the
/// file was never opened.
std::string_view out_of_memory_sentence(const RunProgress& progress, std::span<char> buffer);

// The stop when memory runs out: the step of the run that was under way,
// and the one sentence that says so, made without taking any memory.
#pragma once

#include <span>
#include <string_view>

/// The steps of a run, in order.
enum class RunStep {
  kStarting,
  kReading,    // reading and parsing ./Data.txt
  kChecking,   // checking the path and writing the verdict
  kDrawing,    // drawing and saving graph.png
  kFinishing,
};

/// "out of memory while reading ./Data.txt (104857600 bytes): the system
/// refused the program more memory", written into `buffer` (cut short if it
/// is too small); the size is the file's as the system tells it now.
std::string_view out_of_memory_sentence(RunStep step, std::span<char> buffer);

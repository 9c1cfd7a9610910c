// Standard output, one whole line per write, with failures reported as
// values so that a full disk or a closed pipe ends the run cleanly.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

/// A line could not be written; the system's error number says why.
struct OutputFailure {
  int error_number = 0;
};

/// Writes `line` and a line feed to standard output, retrying short writes. A
/// reader that has gone away is a failure (EPIPE), not a signal.
Result<void, OutputFailure> print_line(std::string_view line);

/// "cannot print to standard output: error 28 (ENOSPC): No space left on device".
std::string describe(const OutputFailure& failure);

/// Writes "cyclecheck: <diagnostic>" to standard error; returns the exit
/// status of a fatal stop, 101.
int fatal_stop(std::string_view diagnostic);

/*
 * Turns text into single write_standard_stream calls: a failed write to standard output comes back
 * as a value, while one to standard error is dropped and the exit status is returned regardless.
 */
#include "console.h"

#include "platform/files.h"
#include "system_error.h"

Result<void, OutputFailure> print_line(std::string_view line) {
  if (auto written = write_standard_stream(StandardStream::kOutput, {line, "\n"}); !written) {
    return Unexpected(OutputFailure{written.error()});
  }
  return {};
}

std::string describe(const OutputFailure& failure) {
  return "cannot print to standard output: " + describe_system_error(failure.error_number);
}

int fatal_stop(std::string_view diagnostic) {
  // Nothing can be done when standard error fails too.
  (void)write_standard_stream(StandardStream::kError, {"cyclecheck: ", diagnostic, "\n"});
  return 101;
}

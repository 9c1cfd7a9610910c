// For the Windows files test of interruptions: saves graph.png in the
// current folder with replace_file and, once the temporary file is written
// and before the rename, writes "ready" on standard output and waits, for
// the test to interrupt it there. Left alone, it finishes the save after a
// minute and ends with status 3, or 1 when the save fails: never with 0,
// the status that wine's console handler ends a program with.
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/files.h"

// As in the files layer: the system names a kind of token information so.
#define TokenSource WindowsTokenSourceClass
#include <windows.h>
#undef TokenSource

int main() {
  // Ctrl+C ends this program as it ends one started from a console: started
  // in a process group of its own, it has Ctrl+C turned off until it turns
  // it on.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  const std::uint8_t bytes[] = {'a', ' ', 'n', 'e', 'w', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  const auto saved = replace_file("graph.png", bytes, random_token, [] {
    if (write_standard_stream(StandardStream::kOutput, {"ready\n"}).has_value()) {
      std::this_thread::sleep_for(std::chrono::minutes(1));
    }
  });
  return saved.has_value() ? 3 : 1;
}

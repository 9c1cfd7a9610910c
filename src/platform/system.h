// What the program needs of the system besides files and memory blocks: the
// allocator's settings for a short run, the processor's vector instructions,
// and the system's own words for its error numbers.
#pragma once

#include <string>

/// Tunes the memory allocator for a short run whose working stores come and
/// go: memory freed on the way is kept for the next allocations, up to a
/// limit, while very large blocks are handed back when freed, so that a
/// large input does not leave its peak behind.
void tune_allocator_for_short_run();

/// Whether the processor runs AVX2 instructions and the system lets the
/// program use them.
bool cpu_runs_avx2();

/// The symbolic name of an error number ("EISDIR"), or "unknown kind".
const char* system_error_name(int error_number);

/// The system's message for an error number ("Is a directory").
std::string system_error_message(int error_number);

/// The error number the system gives when memory runs out.
int out_of_memory_error_number();

// Replacing a file whole: the new content goes to a temporary file beside it,
// which is then renamed over it, so that the file is never seen half-written.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "picture/draw_failure.h"

/// Where the names of temporary files come from: each call gives a fresh
/// number. The default draws them from the system's random source.
using TokenSource = std::function<std::uint64_t()>;

/// The temporary file that stands in for `file_name` while it is written: in
/// the same folder, hidden, and told apart by `token`.
std::string temporary_name(const std::string& file_name, std::uint64_t token);

/// Replaces `file_name` with a file holding `bytes`, or leaves it as it was:
/// writes a new temporary file beside it (created afresh, never through an
/// existing name or link) and renames that over `file_name`. On failure the
/// temporary file is removed and the failure, of kind file, returned.
DrawResult replace_file(const std::string& file_name, std::span<const std::uint8_t> bytes,
                        const TokenSource& tokens);
DrawResult replace_file(const std::string& file_name, std::span<const std::uint8_t> bytes);

// The seam to the compression library: raw deflate and the two checksums
// PNG needs. Only compressor.cpp knows which library does the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// The Adler-32 of `data` following data whose Adler-32 is `adler` (1 for
/// none), as zlib streams end with.
std::uint32_t adler32_of(std::span<const std::uint8_t> data, std::uint32_t adler = 1);

/// The CRC-32 of `data` following data whose CRC-32 is `crc` (0 for none),
/// as PNG chunks end with.
std::uint32_t crc32_of(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

/// The raw deflate stream (no zlib wrapper) of `data` from a fast single pass;
/// nothing when it would be longer than `max_bytes`. Without memory for the
/// compressor it throws std::bad_alloc, as new does.
std::optional<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> data,
                                                     std::size_t max_bytes);

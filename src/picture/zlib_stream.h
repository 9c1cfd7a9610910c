// zlib streams (RFC 1950) as PNG holds its image data in: a two-byte header,
// deflate blocks, and the Adler-32 of the data, compressed or stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// The Adler-32 of two pieces of data one after the other, from the Adler-32
/// of each and the length of the second.
std::uint32_t adler32_concat(std::uint32_t first, std::uint32_t second, std::size_t second_length);

/// The length of stored_zlib_stream for `size` bytes of data.
std::size_t stored_zlib_size(std::size_t size);

/// A zlib stream of `data` in stored (uncompressed) deflate blocks of at most
/// 65,535 bytes: header 0x78 0x01, the blocks, the Adler-32 of the data.
std::vector<std::uint8_t> stored_zlib_stream(std::span<const std::uint8_t> data);

/// A zlib stream of `data` from the fastest single-pass compressor, header
/// 0x78 0x01; nothing when it comes out longer than stored_zlib_stream would.
/// `adler`, when given, is the Adler-32 of `data`, already taken.
std::optional<std::vector<std::uint8_t>> compressed_zlib_stream(
    std::span<const std::uint8_t> data, std::optional<std::uint32_t> adler = std::nullopt);

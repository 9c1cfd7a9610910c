// Writes 8-bit RGB pictures as PNG files: the image data filtered row by
// row, one zlib stream of it, and the chunks around that stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/page_memory.h"

/// Writes one chunk at `at`: the data's length, the four letters of `type`,
/// the data, and the CRC-32 of type and data, integers big-endian. Returns
/// the end of what it wrote, 12 bytes past the data's length.
std::uint8_t* write_chunk(std::uint8_t* at, const char (&type)[5],
                          std::span<const std::uint8_t> data);

/// The PNG file of a `width` x `height` 8-bit RGB picture whose image data is
/// held by `zlib_stream`: signature, IHDR, the stream in IDAT chunks (as many
/// as its length needs), IEND, and no other chunk.
std::vector<std::uint8_t> png_file(std::span<const std::uint8_t> zlib_stream, std::uint32_t width,
                                   std::uint32_t height);

/// The complete PNG file of an 8-bit RGB picture, `height` rows of `width`
/// 3-byte pixels. The stream holds the rows filtered by choose_filter and
/// compressed, or, when that is longer than storing them, the unfiltered rows
/// in stored blocks. The same pixels always give the same bytes. `width` and
/// `height` are 1 to 2^31 - 1.
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height);

/// encode_png for pixels handed over with their memory, which the encoder
/// then uses as its workspace: where the memory holds `height` bytes past the
/// pixels, they are filtered where they lie, and otherwise in a copy. The
/// memory is given back on return.
std::vector<std::uint8_t> encode_png(PageMemory pixels, std::uint32_t width, std::uint32_t height);

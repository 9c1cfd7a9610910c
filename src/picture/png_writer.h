// Writes the canvas as a PNG file: each row filtered by the adaptive rule,
// one zlib stream, the chunks with their CRCs, and a save that replaces
// "graph.png" whole, never leaving a half-written file under that name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/png_filter.h"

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
std::optional<std::vector<std::uint8_t>> compressed_zlib_stream(std::span<const std::uint8_t> data);

/// The complete PNG file of an 8-bit RGB picture: signature, IHDR, the IDAT
/// chunks of one zlib stream, IEND, and no other chunk. The stream holds the
/// filtered rows compressed, or, when that is longer than storing them, the
/// unfiltered rows in stored blocks. The same pixels always give the same
/// bytes. `width` and `height` are 1 to 2^31 - 1.
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height);
std::vector<std::uint8_t> encode_png(const Canvas& canvas);
/// encode_png for pixels in a room of `height` more bytes than they take,
/// where they are filtered and so spent.
std::vector<std::uint8_t> encode_png_in_place(std::span<std::uint8_t> room, std::uint32_t width,
                                              std::uint32_t height);

/// Writes the canvas to canvas.file_name() in the current folder as a PNG
/// file and sets `canvas.saved`; on failure the canvas stays unsaved and any
/// earlier file of that name is left as it was. The file is made once, where
/// the canvas's pixels lie, and kept in canvas.png_file: from then on the
/// pixels are spent, and a second call writes the same file again. Pixels
/// spent with no file made (the encoding ran out of memory) fail of kind
/// file, and nothing is written.
DrawResult save_picture(Canvas& canvas);

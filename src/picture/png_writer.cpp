// A PNG file is the eight-byte signature and a list of chunks; each chunk is
// its data's length, four type letters, the data and the CRC-32 of type and
// data, all integers big-endian. This picture needs three kinds: IHDR (the
// size and the pixel format), IDAT (the image data, one zlib stream cut into
// chunks of at most 2^31 - 1 bytes) and IEND (the end, empty).
//
// The image data is each row behind its filter's type byte, filtered by
// png_filter and compressed into one zlib stream by zlib_stream. When the
// compressed stream would be longer than the same bytes in stored blocks, the
// rows are written unfiltered in stored blocks instead: filtering only pays
// when the compressor makes use of it.
//
// In place. The encoder's workspace is the pixels' own memory, handed over
// with them: memory mapped for a canvas holds at least a page past the bytes
// asked for, space enough for the type bytes. The rows are filtered there,
// so no second picture-sized buffer is written, and the Adler-32 of the
// stream is taken a row at a time as each is filtered, while it is in the
// cache. The rare picture that is stored unfiltered has its filters undone
// in place.
#include "picture/png_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "picture/big_endian.h"
#include "picture/compressor.h"
#include "picture/png_filter.h"
#include "picture/zlib_stream.h"

namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kMaxChunkData = 0x7fffffff;  // bytes, the format's limit
constexpr std::size_t kChunkFrame = 12;            // length, type and CRC
constexpr std::size_t kHeaderBytes = 13;           // the IHDR chunk's data

// The size of the image data of a picture: a type byte and the pixels a row.
std::size_t image_data_bytes(std::uint32_t width, std::uint32_t height) {
  return std::size_t{height} * (1 + std::size_t{width} * kBytesPerPixel);
}

// encode_png in a workspace of at least image_data_bytes that starts with
// the pixels, which end filtered or unfiltered in its image data.
std::vector<std::uint8_t> encode_in_workspace(std::span<std::uint8_t> workspace,
                                              std::uint32_t width, std::uint32_t height) {
  const std::span<std::uint8_t> data = workspace.first(image_data_bytes(width, height));
  // The rows come bottom first: each row's checksum goes in front of those of
  // the rows already filtered.
  std::uint32_t adler = adler32_of({});
  std::size_t filtered_bytes = 0;
  filter_image_in_place(data, width, height, [&](std::span<const std::uint8_t> row) {
    adler = adler32_concat(adler32_of(row), adler, filtered_bytes);
    filtered_bytes += row.size();
  });
  std::optional<std::vector<std::uint8_t>> stream = compressed_zlib_stream(data, adler);
  if (!stream) {
    unfilter_image_in_place(data, width, height);
    stream = stored_zlib_stream(data);
  }
  return png_file(*stream, width, height);
}

}  // namespace

std::uint8_t* write_chunk(std::uint8_t* at, const char (&type)[5],
                          std::span<const std::uint8_t> data) {
  put_big_endian_u32(at, static_cast<std::uint32_t>(data.size()));
  std::uint8_t* const typed = at + 4;
  std::memcpy(typed, type, 4);
  if (!data.empty()) std::memcpy(typed + 4, data.data(), data.size());
  const std::uint32_t crc = crc32_of({typed, 4 + data.size()});
  put_big_endian_u32(typed + 4 + data.size(), crc);
  return typed + 8 + data.size();
}

std::vector<std::uint8_t> png_file(std::span<const std::uint8_t> zlib_stream, std::uint32_t width,
                                   std::uint32_t height) {
  const std::size_t idat_chunks =
      std::max<std::size_t>(1, (zlib_stream.size() + kMaxChunkData - 1) / kMaxChunkData);
  std::vector<std::uint8_t> file(sizeof kSignature + (kChunkFrame + kHeaderBytes) +
                                 idat_chunks * kChunkFrame + zlib_stream.size() + kChunkFrame);
  std::uint8_t* out = file.data();
  std::memcpy(out, kSignature, sizeof kSignature);
  out += sizeof kSignature;

  std::uint8_t header[kHeaderBytes];
  put_big_endian_u32(header, width);
  put_big_endian_u32(header + 4, height);
  header[8] = 8;   // bits per sample
  header[9] = 2;   // colour type: truecolour, red, green, blue
  header[10] = 0;  // compression method: zlib deflate
  header[11] = 0;  // filter method: the five adaptive filters
  header[12] = 0;  // no interlace
  out = write_chunk(out, "IHDR", header);
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kMaxChunkData, zlib_stream.size() - at);
    out = write_chunk(out, "IDAT", zlib_stream.subspan(at, length));
    at += length;
  } while (at < zlib_stream.size());
  write_chunk(out, "IEND", {});
  return file;
}

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height) {
  const std::size_t bytes = image_data_bytes(width, height);
  const auto workspace = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  if (!pixels.empty()) std::memcpy(workspace.get(), pixels.data(), pixels.size());
  return encode_in_workspace({workspace.get(), bytes}, width, height);
}

std::vector<std::uint8_t> encode_png(PageMemory pixels, std::uint32_t width, std::uint32_t height) {
  const std::size_t bytes = image_data_bytes(width, height);
  if (pixels.capacity() < bytes) {
    return encode_png({pixels.data(), bytes - height}, width, height);
  }
  return encode_in_workspace({pixels.data(), pixels.capacity()}, width, height);
}

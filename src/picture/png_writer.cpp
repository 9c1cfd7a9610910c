// PNG writing in three small layers, then a save that cannot lose a file.
//
// Filtering. Each row is filtered by the filter png_filter chooses for it.
//
// Compressing. The filtered rows, each behind its type byte, are deflated by
// libdeflate (its level 2) into one zlib stream whose header, 0x78 0x01, and
// Adler-32 trailer are written here; the checksum is taken a row at a time
// as the rows are filtered, while each is in the cache. When the stream would
// be longer than the same bytes in stored blocks, the rows are written
// unfiltered in stored blocks instead: filtering only pays when the
// compressor makes use of it.
//
// In place. The canvas keeps a spare byte a row, so its rows are filtered
// where they lie (filter_image_in_place); no second picture-sized buffer is
// written. The pixels are spent: the saved file is kept for a second attempt,
// and the rare picture that is stored unfiltered has its filters undone in
// place, as a reader would.
//
// Chunks. Each chunk is its data's length, four type letters, the data and
// the CRC-32 of type and data, all integers big-endian.
//
// Saving. The file replaces "graph.png" whole, by file_replace.
#include "picture/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "picture/file_replace.h"
#include "picture/png_filter.h"

// Of data d_1 .. d_n the sums are a = 1 + d_1 + ... + d_n and b = n + n d_1 +
// (n - 1) d_2 + ... + d_n, modulo 65,521, kept as b << 16 | a. Each of the
// second piece's m prefix sums grows by the first piece's a - 1, so b = b1 +
// m (a1 - 1) + b2 and a = a1 + a2 - 1.
std::uint32_t adler32_concat(std::uint32_t first, std::uint32_t second, std::size_t second_length) {
  constexpr std::uint64_t kModulus = 65521;
  const std::uint64_t a1 = first & 0xffff;
  const std::uint64_t b1 = first >> 16;
  const std::uint64_t a2 = second & 0xffff;
  const std::uint64_t b2 = second >> 16;
  const std::uint64_t m = second_length % kModulus;
  const std::uint64_t a = (a1 + a2 + kModulus - 1) % kModulus;
  const std::uint64_t b = (b1 + b2 + m * (a1 + kModulus - 1)) % kModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

namespace {

constexpr std::uint32_t kAdlerOfNothing = 1;

// ---- Compressing ----

constexpr std::size_t kMaxStoredBlock = 65535;         // bytes of data in one stored block
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
// libdeflate's level 2: a single greedy pass, which on these pictures (large
// flat areas, thin strokes) runs about twice as fast as its level 1 and
// comes out a little smaller. The zlib wrapper is written here, so that the
// header reads 0x78 0x01 (the level field is only a hint to readers).
constexpr int kCompressionLevel = 2;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// ---- Chunks ----

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kMaxChunkData = 0x7fffffff;  // bytes, the format's limit
constexpr std::size_t kChunkFrame = 12;            // length, type and CRC
constexpr std::size_t kHeaderBytes = 13;           // the IHDR chunk's data

// Writes one chunk at `at` and returns the end of what it wrote.
std::uint8_t* write_chunk(std::uint8_t* at, const char (&type)[5],
                          std::span<const std::uint8_t> data) {
  put_u32(at, static_cast<std::uint32_t>(data.size()));
  std::uint8_t* const typed = at + 4;
  std::memcpy(typed, type, 4);
  if (!data.empty()) std::memcpy(typed + 4, data.data(), data.size());
  const std::uint32_t crc = libdeflate_crc32(0, typed, 4 + data.size());
  put_u32(typed + 4 + data.size(), crc);
  return typed + 8 + data.size();
}

FileFailure failure(const char* action, const std::string& file, int error_number) {
  return FileFailure{action, file, error_number};
}

}  // namespace

std::size_t stored_zlib_size(std::size_t size) {
  // Even no data takes one (empty) block.
  const std::size_t blocks = size == 0 ? 1 : (size + kMaxStoredBlock - 1) / kMaxStoredBlock;
  return sizeof kZlibHeader + blocks * 5 + size + 4;
}

std::vector<std::uint8_t> stored_zlib_stream(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> stream(stored_zlib_size(data.size()));
  std::uint8_t* out = stream.data();
  *out++ = kZlibHeader[0];
  *out++ = kZlibHeader[1];
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(data.size() - at, kMaxStoredBlock);
    const bool last = at + length == data.size();
    // BFINAL in bit 0, BTYPE 00 (stored) in bits 1 and 2, the rest of the byte
    // padding to the byte boundary; then LEN and its complement, little-endian.
    const auto len = static_cast<std::uint16_t>(length);
    const auto nlen = static_cast<std::uint16_t>(~len);
    *out++ = last ? 1 : 0;
    *out++ = static_cast<std::uint8_t>(len & 0xff);
    *out++ = static_cast<std::uint8_t>(len >> 8);
    *out++ = static_cast<std::uint8_t>(nlen & 0xff);
    *out++ = static_cast<std::uint8_t>(nlen >> 8);
    if (length > 0) std::memcpy(out, data.data() + at, length);
    out += length;
    at += length;
  } while (at < data.size());
  put_u32(out, libdeflate_adler32(kAdlerOfNothing, data.data(), data.size()));
  return stream;
}

namespace {

// compressed_zlib_stream for data whose Adler-32 is already known.
std::optional<std::vector<std::uint8_t>> compressed_zlib_stream(std::span<const std::uint8_t> data,
                                                                std::uint32_t adler) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) throw std::bad_alloc();
  // libdeflate writes whole machine words and gives up a few bytes short of
  // the end of its room, so it gets its own bound rather than the stored size.
  // The room is left untouched until written, so that its unused pages are
  // never made resident.
  const std::size_t room = libdeflate_deflate_compress_bound(compressor.get(), data.size());
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  const std::size_t size =
      libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), buffer.get(), room);
  if (size == 0 || sizeof kZlibHeader + size + 4 > stored_zlib_size(data.size())) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> stream(sizeof kZlibHeader + size + 4);
  std::memcpy(stream.data(), kZlibHeader, sizeof kZlibHeader);
  std::memcpy(stream.data() + sizeof kZlibHeader, buffer.get(), size);
  put_u32(stream.data() + sizeof kZlibHeader + size, adler);
  return stream;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> compressed_zlib_stream(
    std::span<const std::uint8_t> data) {
  return compressed_zlib_stream(data,
                                libdeflate_adler32(kAdlerOfNothing, data.data(), data.size()));
}

std::vector<std::uint8_t> encode_png_in_place(std::span<std::uint8_t> room, std::uint32_t width,
                                              std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * kBytesPerPixel;
  const std::span<std::uint8_t> data = room.first(std::size_t{height} * (1 + row_bytes));
  // The rows come bottom first, each while it is still in the cache: its
  // checksum goes in front of those of the rows already filtered.
  std::uint32_t adler = kAdlerOfNothing;
  std::size_t filtered_bytes = 0;
  filter_image_in_place(data, width, height, [&](std::span<const std::uint8_t> row) {
    adler = adler32_concat(libdeflate_adler32(kAdlerOfNothing, row.data(), row.size()), adler,
                           filtered_bytes);
    filtered_bytes += row.size();
  });
  std::optional<std::vector<std::uint8_t>> stream = compressed_zlib_stream(data, adler);
  if (!stream) {
    unfilter_image_in_place(data, width, height);
    stream = stored_zlib_stream(data);
  }
  const std::span<const std::uint8_t> all(*stream);
  const std::size_t idat_chunks =
      std::max<std::size_t>(1, (all.size() + kMaxChunkData - 1) / kMaxChunkData);
  std::vector<std::uint8_t> file(sizeof kSignature + (kChunkFrame + kHeaderBytes) +
                                 idat_chunks * kChunkFrame + all.size() + kChunkFrame);
  std::uint8_t* out = file.data();
  std::memcpy(out, kSignature, sizeof kSignature);
  out += sizeof kSignature;

  std::uint8_t header[kHeaderBytes];
  put_u32(header, width);
  put_u32(header + 4, height);
  header[8] = 8;   // bits per sample
  header[9] = 2;   // colour type: truecolour, red, green, blue
  header[10] = 0;  // compression method: zlib deflate
  header[11] = 0;  // filter method: the five adaptive filters
  header[12] = 0;  // no interlace
  out = write_chunk(out, "IHDR", header);
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kMaxChunkData, all.size() - at);
    out = write_chunk(out, "IDAT", all.subspan(at, length));
    at += length;
  } while (at < all.size());
  write_chunk(out, "IEND", {});
  return file;
}

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height) {
  const std::size_t room_bytes = pixels.size() + height;
  const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(room_bytes);
  if (!pixels.empty()) std::memcpy(room.get(), pixels.data(), pixels.size());
  return encode_png_in_place({room.get(), room_bytes}, width, height);
}

std::vector<std::uint8_t> encode_png(const Canvas& canvas) {
  return encode_png(canvas.bytes(), Canvas::width(), Canvas::height());
}

DrawResult save_picture(Canvas& canvas) {
  if (canvas.png_file.empty()) {
    // Pixels spent without a file to show for it: an encoding that ran out
    // of memory part way. They no longer hold the picture.
    if (canvas.spent()) {
      return Unexpected(
          file_draw_failure(failure("encoding the picture for", canvas.file_name(), ENOMEM)));
    }
    canvas.png_file = encode_png_in_place(canvas.spend_pixels(), Canvas::width(), Canvas::height());
  }
  DrawResult written = replace_file(canvas.file_name(), canvas.png_file);
  if (written) canvas.saved = true;
  return written;
}

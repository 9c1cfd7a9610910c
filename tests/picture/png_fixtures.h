// Pictures and readers shared by the tests of the PNG layers: a picture on
// which every filter wins some rows, and readers of chunks and zlib streams
// that rely on zlib, independently of our own writer.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "picture/png_filter.h"
#include "picture/png_writer.h"

namespace png_fixtures {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRowBytes = kCanvasWidth * kBytesPerPixel;

inline std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

inline Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

inline void fill_noise(Canvas& canvas, PixelPoint a, PixelPoint b, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (std::int32_t y = a.y; y < b.y; ++y) {
    for (std::int32_t x = a.x * 3; x < b.x * 3; ++x) {
      canvas.row(y)[x] = static_cast<std::uint8_t>(random());
    }
  }
}

// Gradients, noise, flat areas and blended pixels, so that every filter has
// rows where it wins.
inline Canvas varied_canvas() {
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {800, 900}, kBackground.red, kBackground.green, kBackground.blue);
  for (std::int32_t y = 0; y < 300; ++y) {
    for (std::int32_t x = 0; x < 800; ++x) {
      std::uint8_t* p = canvas.row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(x * 255 / 799);
      p[1] = static_cast<std::uint8_t>(y * 255 / 299);
      p[2] = static_cast<std::uint8_t>((x + y) / 4);
    }
  }
  fill_noise(canvas, {100, 350}, {500, 450}, 1);
  fill_rect(canvas, {600, 350}, {700, 600}, 217, 119, 87);
  for (std::int32_t i = 0; i < 400; ++i) {
    put_pixel(canvas, 50 + i, 500 + i / 3, Colour{250, 249, 245, (i % 7) / 7.0});
  }
  fill_noise(canvas, {0, 850}, {800, 900}, 2);
  return canvas;
}

// The chunks of a PNG file after its signature, each CRC checked with zlib's
// own crc32.
struct Chunk {
  std::string type;
  Bytes data;
};

inline std::vector<Chunk> read_chunks(const Bytes& file) {
  static const Bytes kSignature{137, 80, 78, 71, 13, 10, 26, 10};
  EXPECT_TRUE(file.size() >= 8 && std::equal(kSignature.begin(), kSignature.end(), file.begin()));
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = big_endian(&file[at]);
    if (at + 12 + length > file.size()) break;
    Chunk chunk{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length))};
    const uLong crc = crc32(0L, &file[at + 4], uInt(4 + length));
    EXPECT_EQ(big_endian(&file[at + 8 + length]), crc) << "CRC of " << chunk.type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "bytes after the last whole chunk";
  return chunks;
}

inline Bytes idat_stream(const Bytes& file) {
  Bytes stream;
  for (const Chunk& chunk : read_chunks(file)) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  return stream;
}

// Inflates a zlib stream with zlib, expecting `size` bytes.
inline Bytes inflate_zlib(const Bytes& stream, std::size_t size) {
  Bytes data(size + 1);  // one spare byte shows a stream that holds too much
  uLongf length = data.size();
  EXPECT_EQ(uncompress(data.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
  data.resize(length);
  return data;
}

// The data of a zlib stream made of stored blocks only; nothing if any block
// is compressed or a block header is wrong.
inline std::optional<Bytes> stored_blocks(const Bytes& stream, std::size_t* block_count = nullptr) {
  if (stream.size() < 6 || stream[0] != 0x78 || stream[1] != 0x01) return std::nullopt;
  Bytes data;
  std::size_t at = 2;
  std::size_t blocks = 0;
  for (bool last = false; !last; ++blocks) {
    if (at + 5 > stream.size() || (stream[at] & 0x06) != 0) return std::nullopt;
    last = (stream[at] & 1) != 0;
    const std::size_t len = stream[at + 1] | (stream[at + 2] << 8);
    const std::size_t nlen = stream[at + 3] | (stream[at + 4] << 8);
    if ((len ^ 0xffff) != nlen || at + 5 + len > stream.size()) return std::nullopt;
    data.insert(data.end(), stream.begin() + long(at) + 5, stream.begin() + long(at + 5 + len));
    at += 5 + len;
  }
  if (at + 4 != stream.size()) return std::nullopt;
  if (block_count) *block_count = blocks;
  return data;
}

inline Bytes filter_canvas(const Canvas& canvas) {
  return filter_image(canvas.bytes(), kCanvasWidth, kCanvasHeight);
}

inline Bytes encode_canvas(const Canvas& canvas) {
  return encode_png(canvas.bytes(), kCanvasWidth, kCanvasHeight);
}

}  // namespace png_fixtures

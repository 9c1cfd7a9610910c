#include "picture/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "picture/zlib_stream.h"
#include "png_fixtures.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace png_fixtures;

namespace {

// The filter-type bytes of image data of 800-pixel rows.
std::vector<int> filter_types(const Bytes& data) {
  std::vector<int> types;
  for (std::size_t at = 0; at < data.size(); at += 1 + kRowBytes) types.push_back(data[at]);
  return types;
}

}  // namespace

// The empty IEND chunk is the same in every PNG file; a chunk with data is
// read back with its length and a CRC over type and data that zlib agrees
// with.
TEST(WriteChunk, WritesLengthTypeDataAndCrc) {
  Bytes iend(12 + 1, 0xee);
  EXPECT_EQ(write_chunk(iend.data(), "IEND", {}), iend.data() + 12);
  EXPECT_EQ(iend, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82, 0xee}));

  const Bytes data = noise(300, 30);
  Bytes file{137, 80, 78, 71, 13, 10, 26, 10};
  file.resize(8 + 12 + data.size());
  EXPECT_EQ(write_chunk(file.data() + 8, "tEXt", data), file.data() + file.size());
  const std::vector<Chunk> chunks = read_chunks(file);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, "tEXt");
  EXPECT_EQ(chunks[0].data, data);
}

TEST(EncodePng, WritesOnlyHeaderDataAndEndChunks) {
  const Canvas canvas = varied_canvas();
  const Bytes file = encode_canvas(canvas);
  const std::vector<Chunk> chunks = read_chunks(file);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  // 800 and 900 big-endian, depth 8, truecolour, zlib, adaptive filters, no
  // interlace.
  EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 3, 32, 0, 0, 3, 132, 8, 2, 0, 0, 0}));
  EXPECT_TRUE(chunks[2].data.empty());

  const Bytes& stream = chunks[1].data;
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0x01);
  const Bytes data = inflate_zlib(stream, kCanvasHeight * (1 + kRowBytes));
  EXPECT_EQ(data, filter_canvas(canvas));
  // The picture exercises each of the four filters, so that decoding it
  // checks all of them over whole rows.
  const std::vector<int> types = filter_types(data);
  for (int type = 1; type <= 4; ++type) {
    EXPECT_NE(std::count(types.begin(), types.end(), type), 0) << "filter type " << type;
  }
  EXPECT_EQ(std::count(types.begin(), types.end(), 0), 0);
}

TEST(EncodePng, IsTheSameForTheSamePixels) {
  const Canvas canvas = varied_canvas();
  const Canvas same = varied_canvas();  // another canvas with the same pixels
  ASSERT_TRUE(std::equal(canvas.bytes().begin(), canvas.bytes().end(), same.bytes().begin()));
  EXPECT_EQ(encode_canvas(canvas), encode_canvas(canvas));
  EXPECT_EQ(encode_canvas(canvas), encode_canvas(same));
}

// Noise does not compress: the compressor's stream comes out longer than the
// same bytes in stored blocks, so the rows go unfiltered in stored blocks. A
// picture with flat areas compresses, and its filtered rows stay.
TEST(EncodePng, StoresUnfilteredRowsOnlyWhenCompressingIsLonger) {
  Canvas noise;
  fill_noise(noise, {0, 0}, {800, 900}, 3);
  const Canvas varied = varied_canvas();

  struct Case {
    const char* name;
    const Canvas& canvas;
    bool stored_unfiltered;
  };
  const Case cases[] = {{"noise", noise, true}, {"varied", varied, false}};
  for (const Case& c : cases) {
    const Bytes filtered = filter_canvas(c.canvas);
    const Bytes unfiltered = unfiltered_image(c.canvas.bytes(), kCanvasWidth, kCanvasHeight);
    ASSERT_EQ(compressed_zlib_stream(filtered).has_value(), !c.stored_unfiltered)
        << c.name << ": the fixture no longer gives the compressor's length it was made for";
    TempDir folder;
    const fs::path file = folder.path() / "picture.png";
    const Bytes png = encode_canvas(c.canvas);
    folder.write("picture.png", std::string(png.begin(), png.end()));
    const Bytes stream = idat_stream(png);
    const Bytes data = inflate_zlib(stream, filtered.size());
    EXPECT_EQ(data, c.stored_unfiltered ? unfiltered : filtered) << c.name;
    if (c.stored_unfiltered) {
      EXPECT_EQ(stored_blocks(stream), unfiltered) << c.name;
      EXPECT_EQ(stream.size(), stored_zlib_size(unfiltered.size())) << c.name;
    }
    const DecodedPng decoded = decode_png(file);
    EXPECT_TRUE(std::equal(decoded.rgb.begin(), decoded.rgb.end(), c.canvas.bytes().begin(),
                           c.canvas.bytes().end()))
        << c.name;
  }
}

// Pixels handed over with their memory give the same file as a copy of them:
// a canvas's memory, which has space for the type bytes, and memory of one
// byte asked for, filled to its capacity with pixels one to a row, so that
// the type bytes do not fit and the encoder works in a copy.
TEST(EncodePng, GivesTheSameFileFromPixelsHandedOver) {
  Canvas canvas = varied_canvas();
  const Bytes expected = encode_canvas(canvas);
  PageMemory pixels = canvas.take_pixels();
  ASSERT_GE(pixels.capacity(), kCanvasBytes + kCanvasHeight);
  EXPECT_EQ(encode_png(std::move(pixels), kCanvasWidth, kCanvasHeight), expected);

  PageMemory small_memory(1, PageSize::kSmall);
  const auto height = static_cast<std::uint32_t>(small_memory.capacity() / kBytesPerPixel);
  const Bytes column = noise(std::size_t{height} * kBytesPerPixel, 31);
  std::memcpy(small_memory.data(), column.data(), column.size());
  ASSERT_LT(small_memory.capacity(), column.size() + height);
  EXPECT_EQ(encode_png(std::move(small_memory), 1, height), encode_png(column, 1, height));
}

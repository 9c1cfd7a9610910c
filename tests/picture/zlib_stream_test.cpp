/*
 * Checks the zlib stream helpers against zlib's own checksum and against decoders that must give
 * the input back. Checksums of two pieces are joined and compared with the checksum of the joined
 * bytes; stored and compressed streams are built from known data, measured and inflated again.
 * Random bytes come from generators with fixed seeds, so a failure repeats on the next run.
 */
#include "picture/zlib_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "png_fixtures.h"

using namespace png_fixtures;

// Pieces joined as the rows of a picture are, checked against zlib's own
// Adler-32 of the whole. 65,521 is the modulus of both sums.
TEST(Adler32Concat, GivesTheChecksumOfBothPiecesOneAfterTheOther) {
  constexpr std::size_t kModulus = 65521;
  // 256 bytes of 255 and one of 240: the sum a is 1 + 65,520, 0 modulo 65,521.
  Bytes a_is_zero(256, 255);
  a_is_zero.push_back(240);
  std::mt19937 random(11);
  const auto noise = [&](std::size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes first, second;
  };
  const Case cases[] = {
      {"both empty", {}, {}},
      {"first empty", {}, noise(1000)},
      {"second empty", noise(1000), {}},
      {"first's a is 0, second short", a_is_zero, noise(3)},
      {"first's a is 0, second of 65,520 bytes", a_is_zero, noise(kModulus - 1)},
      {"first's a is 0, second of 2 x 65,521 - 1 bytes of 255", a_is_zero,
       Bytes(2 * kModulus - 1, 255)},
      {"second's a is 0", noise(1000), a_is_zero},
      {"second of 65,521 bytes", noise(5), noise(kModulus)},
      {"second of 3 x 65,521 + 7 bytes of 255", noise(70000), Bytes(3 * kModulus + 7, 255)},
  };
  const auto adler = [](const Bytes& bytes) {
    // Adler-32 starts from 1, so an empty piece has checksum 1; zlib also returns 1 for the null
    // pointer that an empty vector may give.
    return static_cast<std::uint32_t>(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
  };
  for (const Case& c : cases) {
    Bytes both = c.first;
    both.insert(both.end(), c.second.begin(), c.second.end());
    // The length passed is that of the second piece; the first's is not needed.
    EXPECT_EQ(adler32_concat(adler(c.first), adler(c.second), c.second.size()), adler(both))
        << c.name;
  }
}

TEST(StoredZlibStream, CutsTheDataIntoBlocksOfAtMost65535Bytes) {
  struct Case {
    std::size_t size;
    std::size_t blocks;
  };
  // Sizes sit on both sides of each block limit: 131,070 is 2 x 65,535 and fills two blocks, one
  // byte more needs a third, and empty data still takes one block.
  const Case cases[] = {{0, 1}, {1, 1}, {65535, 1}, {65536, 2}, {131070, 2}, {131071, 3}};
  std::mt19937 random(9);
  for (const Case& c : cases) {
    Bytes data(c.size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const Bytes stream = stored_zlib_stream(data);
    EXPECT_EQ(stream.size(), stored_zlib_size(c.size)) << c.size;
    std::size_t blocks = 0;
    // This call sets the count that the next check reads.
    EXPECT_EQ(stored_blocks(stream, &blocks), data) << c.size;
    EXPECT_EQ(blocks, c.blocks) << c.size;
    EXPECT_EQ(inflate_zlib(stream, c.size), data) << c.size;  // the Adler-32 too
  }
}

TEST(CompressedZlibStream, HasTheFastestHeaderAndInflatesToTheData) {
  const Bytes data = filter_canvas(varied_canvas());
  const std::optional<Bytes> stream = compressed_zlib_stream(data);
  ASSERT_TRUE(stream.has_value());
  ASSERT_GE(stream->size(), 2u);
  EXPECT_EQ((*stream)[0], 0x78);
  // The two header bytes read as 0x7801, 30,721 or 31 x 991, must be a multiple of 31.
  EXPECT_EQ((*stream)[1], 0x01);
  // Stored blocks would be larger than the data, so this proves real compression.
  EXPECT_LT(stream->size(), data.size() / 4);
  EXPECT_EQ(inflate_zlib(*stream, data.size()), data);
}

#include "picture/compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "png_fixtures.h"

using namespace png_fixtures;

namespace {

// Inflates a raw deflate stream (no zlib wrapper) with zlib.
Bytes inflate_raw(const Bytes& stream, std::size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes data(size + 1);  // one spare byte shows a stream that holds too much
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = data.data();
  z.avail_out = uInt(data.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  data.resize(z.total_out);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&z);
  return data;
}

}  // namespace

// Against zlib's own checksums, whole and continued from a first piece.
TEST(Checksums, AgreeWithZlibWholeAndContinued) {
  const Bytes cases[] = {{}, as_bytes("IEND"), noise(1, 20), noise(5553, 21), Bytes(70000, 255)};
  for (const Bytes& data : cases) {
    const std::size_t half = data.size() / 2;
    const Bytes first(data.begin(), data.begin() + long(half));
    const Bytes second(data.begin() + long(half), data.end());
    const auto zlib_adler = std::uint32_t(::adler32(1, data.data(), uInt(data.size())));
    const auto zlib_crc = std::uint32_t(::crc32(0, data.data(), uInt(data.size())));
    EXPECT_EQ(adler32_of(data), zlib_adler) << data.size() << " bytes";
    EXPECT_EQ(adler32_of(second, adler32_of(first)), zlib_adler) << data.size() << " bytes";
    EXPECT_EQ(crc32_of(data), zlib_crc) << data.size() << " bytes";
    EXPECT_EQ(crc32_of(second, crc32_of(first)), zlib_crc) << data.size() << " bytes";
  }
}

// The stream inflates to the data; a limit below its length gives nothing,
// a limit of exactly its length gives it.
TEST(Deflate, InflatesToTheDataAndKeepsToTheLimit) {
  const Bytes data = filter_canvas(varied_canvas());
  const std::optional<Bytes> stream = deflate_raw(data, data.size());
  ASSERT_TRUE(stream.has_value());
  EXPECT_LT(stream->size(), data.size() / 4);
  EXPECT_EQ(inflate_raw(*stream, data.size()), data);
  EXPECT_EQ(deflate_raw(data, stream->size()), stream);
  EXPECT_FALSE(deflate_raw(data, stream->size() - 1).has_value());

  const std::optional<Bytes> empty = deflate_raw({}, 100);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(inflate_raw(*empty, 0), Bytes{});
}

// The compression library behind compressor.h is zlib, where libdeflate is
// not available (the Windows build). The whole buffer goes through one
// deflate stream, as the picture is compressed in one piece anyway. Level 2
// is one of zlib's greedy single passes: on the program's pictures (large
// flat areas, thin strokes) it takes about the time of level 1 and comes out
// a little smaller, where the lazy levels take several times as long.
#include "picture/compressor.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace {

constexpr int kCompressionLevel = 2;

// zlib counts in 32-bit unsigned integers: longer buffers go in pieces.
constexpr std::size_t kMaxPiece = UINT_MAX;

class Deflater {
 public:
  Deflater() {
    // Raw deflate: negative window bits leave out zlib's header and trailer.
    const int made =
        deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (made == Z_MEM_ERROR) throw std::bad_alloc();
    made_ = made == Z_OK;
  }
  ~Deflater() {
    if (made_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool made() const { return made_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool made_ = false;
};

std::uint32_t checksum_in_pieces(uLong (*sum)(uLong, const Bytef*, uInt),
                                 std::span<const std::uint8_t> data, std::uint32_t start) {
  uLong value = start;
  while (!data.empty()) {
    const std::size_t piece = std::min(data.size(), kMaxPiece);
    value = sum(value, data.data(), uInt(piece));
    data = data.subspan(piece);
  }
  return std::uint32_t(value);
}

}  // namespace

std::uint32_t adler32_of(std::span<const std::uint8_t> data, std::uint32_t adler) {
  return checksum_in_pieces(adler32, data, adler);
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data, std::uint32_t crc) {
  return checksum_in_pieces(crc32, data, crc);
}

std::optional<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> data,
                                                     std::size_t max_bytes) {
  Deflater deflater;
  if (!deflater.made()) return std::nullopt;
  z_stream& z = deflater.stream();
  // Room for one byte more than the limit: a stream that fills it is too
  // long, and one that ends short of it fits, without a second call to tell
  // a stream that ends exactly at the buffer's end from one cut there.
  // zlib's bound takes a 32-bit length on Windows; a longer buffer gets a
  // generous one of its own (a bound too small would only call the stream
  // too long, never cut it).
  const std::size_t bound = data.size() <= ULONG_MAX ? deflateBound(&z, uLong(data.size()))
                                                     : data.size() + data.size() / 8 + 64;
  const std::size_t room = max_bytes < bound ? max_bytes + 1 : bound;
  // Left untouched until written, so that its unused pages are never made
  // resident.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  std::span<const std::uint8_t> in = data;
  std::size_t out = 0;
  for (;;) {
    const std::size_t in_piece = std::min(in.size(), kMaxPiece);
    const std::size_t out_piece = std::min(room - out, kMaxPiece);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in_piece);
    z.next_out = buffer.get() + out;
    z.avail_out = uInt(out_piece);
    const int flush = in_piece == in.size() ? Z_FINISH : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    in = in.subspan(in_piece - z.avail_in);
    out += out_piece - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (out == room || status != Z_OK) return std::nullopt;  // longer than the room
  }
  if (out > max_bytes) return std::nullopt;
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + out);
}

// A zlib stream is a two-byte header, deflate data and the Adler-32 of the
// uncompressed data, big-endian. The header is written here, always 0x78 0x01
// (deflate, 32 KiB window, the fastest level: the level field is only a hint
// to readers), so that it does not depend on the compressor's own idea of its
// level. The deflate data comes from the compressor, or, where that would not
// be shorter, is the data itself in stored blocks, each a three-bit block
// header padded to a byte, its length and the length's complement
// (little-endian, as deflate's integers are), and up to 65,535 bytes.
//
// Adler-32 keeps two sums modulo 65,521 (the largest prime below 2^16): a,
// one plus the sum of the bytes, and b, the sum of a after each byte. The
// checksum of two pieces follows from the checksum of each and the length of
// the second, so that data can be summed a piece at a time in any order.
#include "picture/zlib_stream.h"

#include <algorithm>
#include <cstring>

#include "picture/big_endian.h"
#include "picture/compressor.h"

namespace {

constexpr std::size_t kMaxStoredBlock = 65535;         // bytes of data in one stored block
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
constexpr std::size_t kAdlerBytes = 4;

}  // namespace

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

std::size_t stored_zlib_size(std::size_t size) {
  // Even no data takes one (empty) block.
  const std::size_t blocks = size == 0 ? 1 : (size + kMaxStoredBlock - 1) / kMaxStoredBlock;
  return sizeof kZlibHeader + blocks * 5 + size + kAdlerBytes;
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
  put_big_endian_u32(out, adler32_of(data));
  return stream;
}

std::optional<std::vector<std::uint8_t>> compressed_zlib_stream(
    std::span<const std::uint8_t> data, std::optional<std::uint32_t> adler) {
  const std::size_t frame = sizeof kZlibHeader + kAdlerBytes;
  const std::optional<std::vector<std::uint8_t>> deflated =
      deflate_raw(data, stored_zlib_size(data.size()) - frame);
  if (!deflated) return std::nullopt;
  std::vector<std::uint8_t> stream(frame + deflated->size());
  std::memcpy(stream.data(), kZlibHeader, sizeof kZlibHeader);
  std::memcpy(stream.data() + sizeof kZlibHeader, deflated->data(), deflated->size());
  put_big_endian_u32(stream.data() + sizeof kZlibHeader + deflated->size(),
                     adler ? *adler : adler32_of(data));
  return stream;
}

// The compression library behind compressor.h is libdeflate. It compresses a
// whole buffer in one call, which is how the picture is compressed anyway,
// and its level 2, a single greedy pass, runs on these pictures (large flat
// areas, thin strokes) about twice as fast as its level 1 and comes out a
// little smaller.
#include "picture/compressor.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kCompressionLevel = 2;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

std::uint32_t adler32_of(std::span<const std::uint8_t> data, std::uint32_t adler) {
  return libdeflate_adler32(adler, data.data(), data.size());
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data, std::uint32_t crc) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

std::optional<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> data,
                                                     std::size_t max_bytes) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) throw std::bad_alloc();
  // libdeflate writes whole machine words and gives up a few bytes short of
  // the end of its buffer, so it gets its own bound rather than `max_bytes`.
  // The buffer is left untouched until written, so that its unused pages are
  // never made resident.
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
  const std::size_t size =
      libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), buffer.get(), bound);
  if (size == 0 || size > max_bytes) return std::nullopt;
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

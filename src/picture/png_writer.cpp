// PNG writing in three small layers, then a save that cannot lose a file.
//
// Filtering. PNG predicts each byte of a row from the same byte of the pixel
// to its left (a), of the pixel above (b) and of the pixel above-left (c), and
// stores the difference modulo 256: Sub predicts a, Up b, Average
// floor((a + b) / 2), Paeth whichever of a, b, c is nearest to a + b - c. The
// first pixel of a row has no left neighbours, so a and c are 0 there, and
// the row above the first row is all zeros. Every filter is thus a function
// of the raw bytes alone, byte by byte, which lets the compiler run each one
// over a row in vector registers.
//
// Choosing a filter. The usual heuristic: the filtered bytes, read as signed,
// are small where the prediction is good, so the filter with the least sum of
// magnitudes is taken. Candidates are tried in the order Sub, Up, Average,
// Paeth and a later one wins a tie, so a candidate can only lose once its sum
// exceeds the best so far. Sums grow as a row is walked, so each candidate is
// filtered and summed a piece at a time and abandoned as soon as its running
// sum passes the best. The winner's bytes are already written: candidates
// take turns between the output row and one spare row, so nothing is filtered
// twice.
//
// Compressing. The filtered rows, each behind its type byte, go to libdeflate
// at level 1 as one zlib stream (its level 1 writes the header 0x78 0x01).
// When that would be longer than the same bytes in stored blocks, the rows are
// written unfiltered in stored blocks instead: filtering only pays when the
// compressor makes use of it.
//
// Chunks. Each chunk is its data's length, four type letters, the data and
// the CRC-32 of type and data, all integers big-endian.
//
// Saving. The file is first written in full to a temporary file in the same
// folder, then renamed over "graph.png". A rename within one file system is
// atomic: readers see the old file or the new one, never a part, and a failure
// at any step leaves the old file in place. The temporary file is made with
// O_EXCL, which refuses any existing name, symbolic links included, so a link
// planted under the temporary name cannot redirect the write; a taken name is
// retried under a fresh random one. rename() replaces a link named
// "graph.png" itself rather than writing through it.
#include "picture/png_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// ---- Filtering ----

constexpr std::uint64_t kMaxCost = std::numeric_limits<std::uint64_t>::max();
// Bytes filtered between two looks at a candidate's running sum: large enough
// for the vector loops to run long, small enough to stop a losing candidate
// early in the row. Its sum, at most 128 a byte, fits 32 bits.
constexpr std::size_t kPieceBytes = 480;

// The magnitude of a byte read as a signed 8-bit number: 0 to 128.
inline std::uint32_t magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint64_t saturating_add(std::uint64_t sum, std::uint64_t add) {
  return add > kMaxCost - sum ? kMaxCost : sum + add;
}

template <RowFilter F>
inline std::uint8_t predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if constexpr (F == RowFilter::kNone) {
    return 0;
  } else if constexpr (F == RowFilter::kSub) {
    return a;
  } else if constexpr (F == RowFilter::kUp) {
    return b;
  } else if constexpr (F == RowFilter::kAverage) {
    return static_cast<std::uint8_t>((unsigned{a} + unsigned{b}) >> 1);
  } else {
    return paeth(a, b, c);
  }
}

// Filters the bytes begin to end - 1 of a row into `out` and returns the sum
// of their magnitudes.
template <RowFilter F>
std::uint32_t filter_piece(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out,
                           std::size_t begin, std::size_t end) {
  std::uint32_t sum = 0;
  // The first pixel: no left neighbour, hence no upper-left one either.
  for (; begin < end && begin < kBytesPerPixel; ++begin) {
    const auto v = static_cast<std::uint8_t>(row[begin] - predict<F>(0, above[begin], 0));
    out[begin] = v;
    sum += magnitude(v);
  }
  for (std::size_t i = begin; i < end; ++i) {
    const auto v = static_cast<std::uint8_t>(
        row[i] - predict<F>(row[i - kBytesPerPixel], above[i], above[i - kBytesPerPixel]));
    out[i] = v;
    sum += magnitude(v);
  }
  return sum;
}

using PieceFilter = std::uint32_t (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                                      std::size_t, std::size_t);

struct Candidate {
  RowFilter filter;
  PieceFilter run;
};

// In the order of the tie rule: a later candidate wins a tie.
constexpr std::array<Candidate, 4> kCandidates{{
    {RowFilter::kSub, filter_piece<RowFilter::kSub>},
    {RowFilter::kUp, filter_piece<RowFilter::kUp>},
    {RowFilter::kAverage, filter_piece<RowFilter::kAverage>},
    {RowFilter::kPaeth, filter_piece<RowFilter::kPaeth>},
}};

PieceFilter piece_filter(RowFilter filter) {
  switch (filter) {
    case RowFilter::kNone:
      return filter_piece<RowFilter::kNone>;
    case RowFilter::kSub:
      return filter_piece<RowFilter::kSub>;
    case RowFilter::kUp:
      return filter_piece<RowFilter::kUp>;
    case RowFilter::kAverage:
      return filter_piece<RowFilter::kAverage>;
    case RowFilter::kPaeth:
      return filter_piece<RowFilter::kPaeth>;
  }
  return filter_piece<RowFilter::kNone>;
}

// choose_filter over raw rows of `length` bytes, with `spare` a second row of
// scratch room; the winner ends in `out`.
RowFilter choose_filter_into(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                             std::uint8_t* out, std::uint8_t* spare) {
  RowFilter chosen = RowFilter::kSub;
  std::uint64_t best = kMaxCost;
  const std::uint8_t* best_bytes = out;
  std::uint8_t* free_bytes = out;
  for (const Candidate& candidate : kCandidates) {
    std::uint64_t sum = 0;
    bool lost = false;
    for (std::size_t begin = 0; begin < length; begin += kPieceBytes) {
      const std::size_t end = std::min(length, begin + kPieceBytes);
      sum = saturating_add(sum, candidate.run(row, above, free_bytes, begin, end));
      if (sum > best) {
        lost = true;
        break;
      }
    }
    if (lost) continue;
    chosen = candidate.filter;
    best = sum;
    best_bytes = free_bytes;
    free_bytes = free_bytes == out ? spare : out;
  }
  if (best_bytes != out && length > 0) std::memcpy(out, best_bytes, length);
  return chosen;
}

// ---- Compressing ----

constexpr std::size_t kMaxStoredBlock = 65535;         // bytes of data in one stored block
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest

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

// ---- Saving ----

// Names tried before giving up when each one is taken; with random names a
// second try is already rare.
constexpr int kNameAttempts = 100;

std::uint64_t random_token() {
  std::uint64_t token = 0;
  if (getrandom(&token, sizeof token, GRND_NONBLOCK) == ssize_t{sizeof token}) return token;
  // Without the random source (too early in boot): the clock, the process and
  // a count still make a name no other writer is using.
  static std::uint64_t count = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::uint64_t(now) * 0x9e3779b97f4a7c15u ^ (std::uint64_t(getpid()) << 32) ^ ++count;
}

FileFailure failure(const char* action, const std::string& file, int error_number) {
  return FileFailure{action, file, error_number};
}

// Writes all of `bytes`, resuming after short writes and interruptions.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  // Linux moves at most about 2 GiB in one call.
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxWrite));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no reason given: do not spin
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

}  // namespace

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  // In int, so that the compiler can run it in 16-bit vector lanes.
  const int pa = std::abs(int{b} - int{c});          // |p - a| with p = a + b - c
  const int pb = std::abs(int{a} - int{c});          // |p - b|
  const int pc = std::abs(int{a} + int{b} - 2 * c);  // |p - c|
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

void filter_row(RowFilter filter, std::span<const std::uint8_t> row,
                std::span<const std::uint8_t> above, std::span<std::uint8_t> out) {
  piece_filter(filter)(row.data(), above.data(), out.data(), 0, row.size());
}

std::uint64_t filtered_cost(std::span<const std::uint8_t> filtered) {
  std::uint64_t sum = 0;
  for (std::size_t begin = 0; begin < filtered.size(); begin += kPieceBytes) {
    const std::size_t end = std::min(filtered.size(), begin + kPieceBytes);
    std::uint32_t piece = 0;
    for (std::size_t i = begin; i < end; ++i) piece += magnitude(filtered[i]);
    sum = saturating_add(sum, piece);
  }
  return sum;
}

RowFilter choose_filter(std::span<const std::uint8_t> row, std::span<const std::uint8_t> above,
                        std::span<std::uint8_t> out) {
  std::vector<std::uint8_t> spare(row.size());
  return choose_filter_into(row.data(), above.data(), row.size(), out.data(), spare.data());
}

std::vector<std::uint8_t> filter_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * kBytesPerPixel;
  std::vector<std::uint8_t> data(std::size_t{height} * (1 + row_bytes));
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  std::vector<std::uint8_t> spare(row_bytes);
  const std::uint8_t* above = zeros.data();
  std::uint8_t* out = data.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + std::size_t{y} * row_bytes;
    const RowFilter filter = choose_filter_into(row, above, row_bytes, out + 1, spare.data());
    out[0] = static_cast<std::uint8_t>(filter);
    out += 1 + row_bytes;
    above = row;
  }
  return data;
}

std::vector<std::uint8_t> unfiltered_image(std::span<const std::uint8_t> pixels,
                                           std::uint32_t width, std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * kBytesPerPixel;
  std::vector<std::uint8_t> data(std::size_t{height} * (1 + row_bytes));
  std::uint8_t* out = data.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    out[0] = static_cast<std::uint8_t>(RowFilter::kNone);
    std::memcpy(out + 1, pixels.data() + std::size_t{y} * row_bytes, row_bytes);
    out += 1 + row_bytes;
  }
  return data;
}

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
  put_u32(out, libdeflate_adler32(1, data.data(), data.size()));
  return stream;
}

std::optional<std::vector<std::uint8_t>> compressed_zlib_stream(
    std::span<const std::uint8_t> data) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(1));
  if (!compressor) throw std::bad_alloc();
  // libdeflate writes whole machine words and gives up a few bytes short of
  // the end of its room, so it gets its own bound rather than the stored size.
  const std::size_t room = libdeflate_zlib_compress_bound(compressor.get(), data.size());
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), buffer.get(), room);
  if (size == 0 || size > stored_zlib_size(data.size())) return std::nullopt;
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height) {
  std::optional<std::vector<std::uint8_t>> stream =
      compressed_zlib_stream(filter_image(pixels, width, height));
  if (!stream) stream = stored_zlib_stream(unfiltered_image(pixels, width, height));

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

std::vector<std::uint8_t> encode_png(const Canvas& canvas) {
  return encode_png(canvas.bytes(), Canvas::width(), Canvas::height());
}

std::string temporary_name(const std::string& file_name, std::uint64_t token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t slash = file_name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string name = file_name.substr(0, base) + "." + file_name.substr(base) + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(token >> shift) & 0xf];
  return name;
}

DrawResult replace_file(const std::string& file_name, std::span<const std::uint8_t> bytes,
                        const TokenSource& tokens) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    if (attempt == kNameAttempts) {
      return Unexpected(
          file_draw_failure(failure("creating a temporary file for", file_name, EEXIST)));
    }
    temporary = temporary_name(file_name, tokens());
    // Mode 0666 less the umask, as for any file a program creates.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      return Unexpected(
          file_draw_failure(failure("creating a temporary file for", file_name, errno)));
    }
  }

  // Removes the temporary file after a failure; keeps the failure's own errno.
  const auto abandon = [&](const char* action, int error_number) -> DrawResult {
    ::unlink(temporary.c_str());
    return Unexpected(file_draw_failure(failure(action, file_name, error_number)));
  };

  if (!write_all(fd, bytes)) {
    const int error_number = errno;
    ::close(fd);
    return abandon("writing a temporary file for", error_number);
  }
  // No fsync. On ext4 (with its default auto_da_alloc), XFS and btrfs, a
  // rename that replaces a file already makes the new file's data reach the
  // disk before the rename does, so a crash leaves the old picture or the new
  // one. fsync would add a flush of the disk's cache to every run (fractions
  // of a millisecond on a virtual disk, several on a spinning one), for a file
  // that the next run writes again anyway.
  //
  // A failed close is a failed write (delayed allocation, network files). It
  // is not retried: on Linux the descriptor is gone whatever close returns.
  if (::close(fd) != 0) return abandon("closing a temporary file for", errno);
  if (::rename(temporary.c_str(), file_name.c_str()) != 0) {
    return abandon("renaming a temporary file to", errno);
  }
  return {};
}

DrawResult replace_file(const std::string& file_name, std::span<const std::uint8_t> bytes) {
  return replace_file(file_name, bytes, random_token);
}

DrawResult save_picture(Canvas& canvas) {
  const std::vector<std::uint8_t> file = encode_png(canvas);
  DrawResult written = replace_file(canvas.file_name(), file);
  if (written) canvas.saved = true;
  return written;
}

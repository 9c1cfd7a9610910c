// PNG writing in three small layers, then a save that cannot lose a file.
//
// Filtering. PNG predicts each byte of a row from the same byte of the pixel
// to its left (a), of the pixel above (b) and of the pixel above-left (c), and
// stores the difference modulo 256: Sub predicts a, Up b, Average
// floor((a + b) / 2), Paeth whichever of a, b, c is nearest to a + b - c. The
// first pixel of a row has no left neighbours, so a and c are 0 there, and
// the row above the first row is all zeros. Every filter is thus a function
// of the raw bytes alone, byte by byte, which lets the compiler run each one
// over a row in vector registers: the widest the processor has, as the same
// loops are also compiled for 32-byte registers and picked when it runs.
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
// One-colour stretches. Most of a drawn picture is background. Where a row is
// one colour and the row above is the same, every filter gives zeros, so
// those stretches are found once per row (in blocks of 16 pixels), written as
// zeros, and left out of the candidates' work; only the rest is filtered, in
// pieces of up to 160 pixels. This shortcut changes no byte of the result.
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
// where they lie, bottom row first, each moved on by one byte a row for the
// type bytes; no second picture-sized buffer is written. The pixels are
// spent: the saved file is kept for a second attempt, and the rare picture
// that is stored unfiltered has its filters undone in place, as a reader
// would.
//
// Chunks. Each chunk is its data's length, four type letters, the data and
// the CRC-32 of type and data, all integers big-endian.
//
// Saving. The file replaces "graph.png" whole, by file_replace.
#include "picture/png_writer.h"

#include <libdeflate.h>
// The C library's answers on the processor's features; its header is C
// that GCC also reads as C++.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#define CYCLECHECK_WIDE_KERNELS 1
#include <sys/platform/x86.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "picture/file_replace.h"

namespace {

// ---- Filtering ----

constexpr std::uint64_t kMaxCost = std::numeric_limits<std::uint64_t>::max();
// Bytes filtered between two looks at a candidate's running sum: long enough
// for the vector loops, short enough to drop a losing candidate early in the
// row, and short enough that a piece's sum (at most 128 a byte) fits 16 bits,
// which lets the compiler add eight bytes a vector step rather than four.
constexpr std::size_t kPieceBytes = 480;
static_assert(kPieceBytes * 128 <= 0xffff);

// The magnitude of a byte read as a signed 8-bit number: 0 to 128, which
// still fits a byte.
inline std::uint8_t magnitude(std::uint8_t v) {
  return v < 128 ? v : static_cast<std::uint8_t>(-v);
}

inline std::uint64_t saturating_add(std::uint64_t sum, std::uint64_t add) {
  return add > kMaxCost - sum ? kMaxCost : sum + add;
}

inline std::int16_t magnitude16(std::int16_t v) { return v < 0 ? std::int16_t(-v) : v; }

inline std::uint8_t paeth_predictor(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  // With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, and |p - c| is
  // the magnitude of their sum. In 16 bits, eight lanes a vector register.
  const auto up = static_cast<std::int16_t>(b - c);
  const auto left = static_cast<std::int16_t>(a - c);
  const std::int16_t pa = magnitude16(up);
  const std::int16_t pb = magnitude16(left);
  const std::int16_t pc = magnitude16(static_cast<std::int16_t>(up + left));
  // a unless b or c is strictly nearer; then b unless c is strictly nearer.
  const std::int16_t b_or_c = pb <= pc ? std::int16_t{b} : std::int16_t{c};
  return pa <= std::min(pb, pc) ? a : static_cast<std::uint8_t>(b_or_c);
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
    return paeth_predictor(a, b, c);
  }
}

// Filters the first pixel of a row (or all of a shorter row) into `out` and
// returns the sum of the magnitudes. It has no left neighbour, hence no
// upper-left one either: both count as 0.
template <RowFilter F>
std::uint16_t filter_first_pixel(const std::uint8_t* row, const std::uint8_t* above,
                                 std::uint8_t* out, std::size_t length) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < std::min(length, kBytesPerPixel); ++i) {
    const auto v = static_cast<std::uint8_t>(row[i] - predict<F>(0, above[i], 0));
    out[i] = v;
    sum = static_cast<std::uint16_t>(sum + magnitude(v));
  }
  return sum;
}

// Filters the bytes begin to end - 1 of a row, past its first pixel and at
// most kPieceBytes of them, into `out` and returns the sum of the magnitudes.
// One body for every instruction set the pieces are compiled for.
template <RowFilter F>
[[gnu::always_inline]] inline std::uint16_t filter_piece_body(const std::uint8_t* row,
                                                              const std::uint8_t* above,
                                                              std::uint8_t* out, std::size_t begin,
                                                              std::size_t end) {
  std::uint16_t sum = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto v = static_cast<std::uint8_t>(
        row[i] - predict<F>(row[i - kBytesPerPixel], above[i], above[i - kBytesPerPixel]));
    out[i] = v;
    sum = static_cast<std::uint16_t>(sum + magnitude(v));
  }
  return sum;
}

template <RowFilter F>
std::uint16_t filter_piece(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out,
                           std::size_t begin, std::size_t end) {
  return filter_piece_body<F>(row, above, out, begin, end);
}

#if defined(CYCLECHECK_WIDE_KERNELS)
// The same pieces compiled for 32-byte vector registers, for processors
// that have them. The C library has read the processor's features before
// the program starts; asking it costs nothing, where the compiler's own
// check would ask the processor again at start, which is slow in a virtual
// machine.
template <RowFilter F>
[[gnu::target("avx2")]] std::uint16_t filter_piece_wide(const std::uint8_t* row,
                                                        const std::uint8_t* above,
                                                        std::uint8_t* out, std::size_t begin,
                                                        std::size_t end) {
  return filter_piece_body<F>(row, above, out, begin, end);
}
bool wide_kernels_run() { return CPU_FEATURE_ACTIVE(AVX2); }
#else
template <RowFilter F>
constexpr auto filter_piece_wide = filter_piece<F>;
bool wide_kernels_run() { return false; }
#endif

// Undoes one row's filter where it lies, as a PNG reader does: each byte plus
// the prediction from the bytes already restored.
template <RowFilter F>
void unfilter_row(std::uint8_t* row, const std::uint8_t* above, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t a = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
    const std::uint8_t c = i >= kBytesPerPixel ? above[i - kBytesPerPixel] : 0;
    row[i] = static_cast<std::uint8_t>(row[i] + predict<F>(a, above[i], c));
  }
}

struct Kernels {
  RowFilter filter;
  std::uint16_t (*first_pixel)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                               std::size_t);
  std::uint16_t (*piece)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t,
                         std::size_t);
  void (*undo)(std::uint8_t*, const std::uint8_t*, std::size_t);
};

template <RowFilter F>
constexpr Kernels kKernels{F, filter_first_pixel<F>, filter_piece<F>, unfilter_row<F>};
template <RowFilter F>
constexpr Kernels kWideKernels{F, filter_first_pixel<F>, filter_piece_wide<F>, unfilter_row<F>};

// In the order of the tie rule: a later candidate wins a tie.
using Candidates = std::array<Kernels, 4>;
constexpr Candidates kCandidates{kKernels<RowFilter::kSub>, kKernels<RowFilter::kUp>,
                                 kKernels<RowFilter::kAverage>, kKernels<RowFilter::kPaeth>};
constexpr Candidates kWideCandidates{kWideKernels<RowFilter::kSub>, kWideKernels<RowFilter::kUp>,
                                     kWideKernels<RowFilter::kAverage>,
                                     kWideKernels<RowFilter::kPaeth>};

// The candidates for choosing filters: in the widest vector registers this
// processor has. filter_row keeps to the plain ones, which the tests hold the
// choice against.
const Candidates& candidates_here() { return wide_kernels_run() ? kWideCandidates : kCandidates; }

const Kernels& kernels_of(RowFilter filter) {
  switch (filter) {
    case RowFilter::kSub:
      return kKernels<RowFilter::kSub>;
    case RowFilter::kUp:
      return kKernels<RowFilter::kUp>;
    case RowFilter::kAverage:
      return kKernels<RowFilter::kAverage>;
    case RowFilter::kPaeth:
      return kKernels<RowFilter::kPaeth>;
    case RowFilter::kNone:
      break;
  }
  return kKernels<RowFilter::kNone>;
}

// Blocks in which a row is checked for one colour: small enough to find the
// gaps between lines, long enough for the check to run in vector registers.
// Pieces are whole blocks.
constexpr std::size_t kBlockBytes = 48;
static_assert(kPieceBytes % kBlockBytes == 0);

// Whether every filter turns the bytes begin to end - 1 of a row (past its
// first pixel) into zeros. So they do where the row is one colour from the
// pixel before `begin` on, and the row above is the same there from `begin`
// on: with a = b = x, Sub, Up and Average predict x, and so does Paeth
// whatever c is, since |p - a| = |p - b| = |x - c| is at most |p - c| =
// 2 |x - c|.
bool one_colour(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                std::size_t end) {
  const auto differs = [&](std::size_t i) {
    return (row[i] ^ above[i]) | (row[i] ^ row[i - kBytesPerPixel]);
  };
  std::uint8_t differ = 0;
  if (end - begin == kBlockBytes) {
    // A fixed count, which the compiler unrolls into whole vectors.
    for (std::size_t i = 0; i < kBlockBytes; ++i) differ |= differs(begin + i);
  } else {
    for (std::size_t i = begin; i < end; ++i) differ |= differs(i);
  }
  return differ == 0;
}

struct Piece {
  std::size_t begin;
  std::size_t end;
};

struct RowScratch {
  std::vector<std::uint8_t> spare;  // a second output row
  std::vector<Piece> pieces;        // the parts of the row that need filtering
  const Candidates& candidates = candidates_here();
};

// Cuts a row past its first pixel into the pieces that need filtering, and
// writes the zeros of the one-colour stretches between them into both `out`
// and `spare`, for whichever candidate wins, unless `out` is null.
void plan_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
              std::uint8_t* out, RowScratch& scratch) {
  scratch.pieces.clear();
  std::size_t zeros_begin = length;  // start of the pending one-colour stretch, if any
  for (std::size_t begin = kBytesPerPixel; begin < length; begin += kBlockBytes) {
    const std::size_t end = std::min(length, begin + kBlockBytes);
    if (one_colour(row, above, begin, end)) {
      zeros_begin = std::min(zeros_begin, begin);
      continue;
    }
    if (zeros_begin < begin) {
      if (out != nullptr) {
        std::memset(out + zeros_begin, 0, begin - zeros_begin);
        std::memset(scratch.spare.data() + zeros_begin, 0, begin - zeros_begin);
      }
      zeros_begin = length;
    }
    Piece* last = scratch.pieces.empty() ? nullptr : &scratch.pieces.back();
    if (last != nullptr && last->end == begin && end - last->begin <= kPieceBytes) {
      last->end = end;
    } else {
      scratch.pieces.push_back({begin, end});
    }
  }
  if (zeros_begin < length && out != nullptr) {
    std::memset(out + zeros_begin, 0, length - zeros_begin);
    std::memset(scratch.spare.data() + zeros_begin, 0, length - zeros_begin);
  }
}

// Tries the candidates on the planned pieces of a row, taking turns between
// `first` and `second` for their bytes, and gives the winner and where its
// bytes are (the first pixel and the pieces; the rest is zeros).
std::pair<RowFilter, const std::uint8_t*> run_candidates(const std::uint8_t* row,
                                                         const std::uint8_t* above,
                                                         std::size_t length, std::uint8_t* first,
                                                         std::uint8_t* second,
                                                         const RowScratch& scratch) {
  RowFilter chosen = RowFilter::kSub;
  std::uint64_t best = kMaxCost;
  const std::uint8_t* best_bytes = first;
  std::uint8_t* free_bytes = first;
  for (const Kernels& candidate : scratch.candidates) {
    std::uint64_t sum = candidate.first_pixel(row, above, free_bytes, length);
    bool lost = sum > best;
    for (std::size_t i = 0; i < scratch.pieces.size() && !lost; ++i) {
      const Piece& piece = scratch.pieces[i];
      sum = saturating_add(sum, candidate.piece(row, above, free_bytes, piece.begin, piece.end));
      lost = sum > best;
    }
    if (lost) continue;
    chosen = candidate.filter;
    best = sum;
    best_bytes = free_bytes;
    free_bytes = free_bytes == first ? second : first;
  }
  return {chosen, best_bytes};
}

// choose_filter over raw rows of `length` bytes; the winner ends in `out`.
RowFilter choose_filter_into(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                             std::uint8_t* out, RowScratch& scratch) {
  scratch.spare.resize(length);
  plan_row(row, above, length, out, scratch);
  const auto [chosen, best_bytes] =
      run_candidates(row, above, length, out, scratch.spare.data(), scratch);
  if (best_bytes != out && length > 0) std::memcpy(out, best_bytes, length);
  return chosen;
}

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

namespace {

constexpr std::uint32_t kAdlerOfNothing = 1;

// Filters an image where it lies: `data` holds `height` rows of `row_bytes`
// and then `height` spare bytes, and ends holding the image data, each row
// filtered behind its type byte. The rows go from the bottom up: the row above
// a row is still as it was when the row is filtered, and a filtered row, one
// byte further on for each row above it, only covers rows already filtered.
// Returns the Adler-32 of the image data, taken a row at a time while each
// row is still in the cache, rather than in a pass of its own over the whole.
std::uint32_t filter_in_place(std::uint8_t* data, std::size_t row_bytes, std::uint32_t height) {
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  std::vector<std::uint8_t> candidates(2 * row_bytes);
  RowScratch scratch;
  std::uint32_t adler = kAdlerOfNothing;  // of the rows already filtered
  std::size_t filtered_bytes = 0;
  for (std::uint32_t y = height; y-- > 0;) {
    const std::uint8_t* row = data + std::size_t{y} * row_bytes;
    const std::uint8_t* above = y == 0 ? zeros.data() : row - row_bytes;
    std::uint8_t* const out = data + std::size_t{y} * (1 + row_bytes);
    if (row_bytes > 0 && std::memcmp(row, above, row_bytes) == 0) {
      // A row the same as the one above filters to zeros under Up and under
      // Paeth (the left and upper-left neighbours are then equal, so Paeth
      // predicts the byte above), and Paeth, the later, wins the tie.
      out[0] = static_cast<std::uint8_t>(RowFilter::kPaeth);
      std::memset(out + 1, 0, row_bytes);
    } else {
      // The candidates' bytes go to the side; the row's own bytes are read to
      // the end before its filtered bytes are put in place: the first pixel
      // and the pieces from the winner, zeros between them.
      plan_row(row, above, row_bytes, nullptr, scratch);
      const auto [filter, best] = run_candidates(row, above, row_bytes, candidates.data(),
                                                 candidates.data() + row_bytes, scratch);
      out[0] = static_cast<std::uint8_t>(filter);
      std::uint8_t* const bytes = out + 1;
      const std::size_t head = std::min(row_bytes, kBytesPerPixel);
      if (head > 0) std::memcpy(bytes, best, head);
      std::size_t at = head;
      for (const Piece& piece : scratch.pieces) {
        std::memset(bytes + at, 0, piece.begin - at);
        std::memcpy(bytes + piece.begin, best + piece.begin, piece.end - piece.begin);
        at = piece.end;
      }
      std::memset(bytes + at, 0, row_bytes - at);
    }
    adler = adler32_concat(libdeflate_adler32(kAdlerOfNothing, out, 1 + row_bytes), adler,
                           filtered_bytes);
    filtered_bytes += 1 + row_bytes;
  }
  return adler;
}

// Turns the image data of filter_in_place back into the rows unfiltered, each
// behind type byte 0, from the top down.
void unfilter_in_place(std::uint8_t* data, std::size_t row_bytes, std::uint32_t height) {
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  const std::uint8_t* above = zeros.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* const type = data + std::size_t{y} * (1 + row_bytes);
    std::uint8_t* const row = type + 1;
    kernels_of(static_cast<RowFilter>(*type)).undo(row, above, row_bytes);
    *type = static_cast<std::uint8_t>(RowFilter::kNone);
    above = row;
  }
}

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

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return paeth_predictor(a, b, c);
}

void filter_row(RowFilter filter, std::span<const std::uint8_t> row,
                std::span<const std::uint8_t> above, std::span<std::uint8_t> out) {
  const Kernels& kernels = kernels_of(filter);
  kernels.first_pixel(row.data(), above.data(), out.data(), row.size());
  for (std::size_t begin = kBytesPerPixel; begin < row.size(); begin += kPieceBytes) {
    kernels.piece(row.data(), above.data(), out.data(), begin,
                  std::min(row.size(), begin + kPieceBytes));
  }
}

std::uint64_t filtered_cost(std::span<const std::uint8_t> filtered) {
  std::uint64_t sum = 0;
  for (const std::uint8_t v : filtered) sum = saturating_add(sum, magnitude(v));
  return sum;
}

RowFilter choose_filter(std::span<const std::uint8_t> row, std::span<const std::uint8_t> above,
                        std::span<std::uint8_t> out) {
  RowScratch scratch;
  return choose_filter_into(row.data(), above.data(), row.size(), out.data(), scratch);
}

std::vector<std::uint8_t> filter_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * kBytesPerPixel;
  std::vector<std::uint8_t> data(std::size_t{height} * (1 + row_bytes));
  if (!pixels.empty()) std::memcpy(data.data(), pixels.data(), pixels.size());
  filter_in_place(data.data(), row_bytes, height);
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
  const std::uint32_t adler = filter_in_place(data.data(), row_bytes, height);
  std::optional<std::vector<std::uint8_t>> stream = compressed_zlib_stream(data, adler);
  if (!stream) {
    unfilter_in_place(data.data(), row_bytes, height);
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

// PNG row filtering. PNG predicts each byte of a row from the same byte of
// the pixel to its left (a), of the pixel above (b) and of the pixel
// above-left (c), and stores the difference modulo 256: Sub predicts a, Up b,
// Average floor((a + b) / 2), Paeth whichever of a, b, c is nearest to
// a + b - c. The first pixel of a row has no left neighbours, so a and c are
// 0 there, and the row above the first row is all zeros. Every filter is thus
// a function of the raw bytes alone, byte by byte, which lets the compiler
// run each one over a row in vector registers: the widest the processor has,
// as the same loops are also compiled for 32-byte registers and picked when
// it runs. The plain loops are what filter_row runs, so the tests hold the
// wide ones against them.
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
// In place. An image is filtered where its pixels lie, given one byte more a
// row for the type bytes: bottom row first, each moved on by one byte a row,
// so that no second picture-sized buffer is written. Undoing the filters in
// place, as a reader would, gives the pixels back behind type bytes 0.
#include "picture/png_filter.h"

// GCC compiles the loops a second time for AVX2 where asked to.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CYCLECHECK_WIDE_KERNELS 1
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/system.h"

namespace {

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
// that have them. The platform asks the system, once for each image, rather
// than the compiler's own check, which would ask the processor again at
// start, which is slow in a virtual machine.
template <RowFilter F>
[[gnu::target("avx2")]] std::uint16_t filter_piece_wide(const std::uint8_t* row,
                                                        const std::uint8_t* above,
                                                        std::uint8_t* out, std::size_t begin,
                                                        std::size_t end) {
  return filter_piece_body<F>(row, above, out, begin, end);
}
bool wide_kernels_run() { return cpu_runs_avx2(); }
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
  filter_image_in_place(data, width, height);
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

// The rows go from the bottom up: the row above a row is still as it was when
// the row is filtered, and a filtered row, one byte further on for each row
// above it, only covers rows already filtered.
void filter_image_in_place(std::span<std::uint8_t> workspace, std::uint32_t width,
                           std::uint32_t height, const FilteredRowSink& filtered_row) {
  const std::size_t row_bytes = std::size_t{width} * kBytesPerPixel;
  std::uint8_t* const data = workspace.data();
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  std::vector<std::uint8_t> candidates(2 * row_bytes);
  RowScratch scratch;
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
    if (filtered_row) filtered_row({out, 1 + row_bytes});
  }
}

void unfilter_image_in_place(std::span<std::uint8_t> data, std::uint32_t width,
                             std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * kBytesPerPixel;
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  const std::uint8_t* above = zeros.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* const type = data.data() + std::size_t{y} * (1 + row_bytes);
    std::uint8_t* const row = type + 1;
    kernels_of(static_cast<RowFilter>(*type)).undo(row, above, row_bytes);
    *type = static_cast<std::uint8_t>(RowFilter::kNone);
    above = row;
  }
}

// PNG row filtering (filter method 0) for 8-bit RGB pixels: one row by a
// given filter, the choice of a row's filter, and whole images, in a copy or
// where the pixels lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr std::size_t kBytesPerPixel = 3;  // red, green, blue, one byte each

/// PNG filter types of filter method 0; the value is the row's type byte.
enum class RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

/// The Paeth predictor: of the left (a), upper (b) and upper-left (c)
/// neighbours, the one nearest to a + b - c, preferring a, then b, on ties.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c);

/// Filters one row of 3-byte pixels: out[i] = row[i] minus the filter's
/// prediction, modulo 256. `above` is the previous row, all zeros above the
/// first row; left of the first pixel both the left and the upper-left
/// neighbours count as zero. All three spans have the same length.
void filter_row(RowFilter filter, std::span<const std::uint8_t> row,
                std::span<const std::uint8_t> above, std::span<std::uint8_t> out);

/// The cost of a filtered row: the sum of its bytes' magnitudes read as signed
/// 8-bit numbers, saturating at the largest 64-bit value.
std::uint64_t filtered_cost(std::span<const std::uint8_t> filtered);

/// Picks the filter of a row: of Sub, Up, Average and Paeth, the one of least
/// filtered_cost, a tie going to the later one in that order; None is never
/// picked. Leaves the row filtered by it in `out` (of the row's length).
RowFilter choose_filter(std::span<const std::uint8_t> row, std::span<const std::uint8_t> above,
                        std::span<std::uint8_t> out);

/// The image data before compression: for each row, top first, its filter's
/// type byte and the row filtered by choose_filter. `pixels` holds `height`
/// rows of `width` 3-byte pixels.
std::vector<std::uint8_t> filter_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height);

/// The same image data with every row unfiltered (type byte 0).
std::vector<std::uint8_t> unfiltered_image(std::span<const std::uint8_t> pixels,
                                           std::uint32_t width, std::uint32_t height);

/// Told each row of image data (its type byte, then its filtered bytes) as
/// soon as the row is final.
using FilteredRowSink = std::function<void(std::span<const std::uint8_t>)>;

/// filter_image where the pixels lie: `workspace` starts with `height` rows
/// of `width` pixels and has at least `height` bytes more, and ends holding
/// the image data of filter_image in its first height x (1 + 3 x width)
/// bytes. The rows are finished bottom row first, each told to
/// `filtered_row` (if any) while it is still in the cache.
void filter_image_in_place(std::span<std::uint8_t> workspace, std::uint32_t width,
                           std::uint32_t height, const FilteredRowSink& filtered_row = {});

/// Undoes filter_image_in_place, as a reader does: `data` ends holding the
/// image data of unfiltered_image.
void unfilter_image_in_place(std::span<std::uint8_t> data, std::uint32_t width,
                             std::uint32_t height);

#include "picture/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRowBytes = kCanvasWidth * kBytesPerPixel;

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void fill_noise(Canvas& canvas, PixelPoint a, PixelPoint b, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (std::int32_t y = a.y; y < b.y; ++y) {
    for (std::int32_t x = a.x * 3; x < b.x * 3; ++x) {
      canvas.row(y)[x] = static_cast<std::uint8_t>(random());
    }
  }
}

// Gradients, noise, flat areas and blended pixels, so that every filter has
// rows where it wins.
Canvas varied_canvas() {
  Canvas canvas;
  fill_rect(canvas, {0, 0}, {800, 900}, kBackground.red, kBackground.green, kBackground.blue);
  for (std::int32_t y = 0; y < 300; ++y) {
    for (std::int32_t x = 0; x < 800; ++x) {
      std::uint8_t* p = canvas.row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(x * 255 / 799);
      p[1] = static_cast<std::uint8_t>(y * 255 / 299);
      p[2] = static_cast<std::uint8_t>((x + y) / 4);
    }
  }
  fill_noise(canvas, {100, 350}, {500, 450}, 1);
  fill_rect(canvas, {600, 350}, {700, 600}, 217, 119, 87);
  for (std::int32_t i = 0; i < 400; ++i) {
    put_pixel(canvas, 50 + i, 500 + i / 3, Colour{250, 249, 245, (i % 7) / 7.0});
  }
  fill_noise(canvas, {0, 850}, {800, 900}, 2);
  return canvas;
}

// The chunks of a PNG file after its signature, each CRC checked with zlib's
// own crc32 (an implementation independent of ours).
struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> read_chunks(const Bytes& file) {
  static const Bytes kSignature{137, 80, 78, 71, 13, 10, 26, 10};
  EXPECT_TRUE(std::equal(kSignature.begin(), kSignature.end(), file.begin()));
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = big_endian(&file[at]);
    if (at + 12 + length > file.size()) break;
    Chunk chunk{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length))};
    const uLong crc = crc32(0L, &file[at + 4], uInt(4 + length));
    EXPECT_EQ(big_endian(&file[at + 8 + length]), crc) << "CRC of " << chunk.type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "bytes after the last whole chunk";
  return chunks;
}

Bytes idat_stream(const Bytes& file) {
  Bytes stream;
  for (const Chunk& chunk : read_chunks(file)) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  return stream;
}

// Inflates a zlib stream with zlib, expecting `size` bytes.
Bytes inflate_zlib(const Bytes& stream, std::size_t size) {
  Bytes data(size + 1);  // one spare byte shows a stream that holds too much
  uLongf length = data.size();
  EXPECT_EQ(uncompress(data.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
  data.resize(length);
  return data;
}

// The data of a zlib stream made of stored blocks only; nothing if any block
// is compressed or a block header is wrong.
std::optional<Bytes> stored_blocks(const Bytes& stream, std::size_t* block_count = nullptr) {
  if (stream.size() < 6 || stream[0] != 0x78 || stream[1] != 0x01) return std::nullopt;
  Bytes data;
  std::size_t at = 2;
  std::size_t blocks = 0;
  for (bool last = false; !last; ++blocks) {
    if (at + 5 > stream.size() || (stream[at] & 0x06) != 0) return std::nullopt;
    last = (stream[at] & 1) != 0;
    const std::size_t len = stream[at + 1] | (stream[at + 2] << 8);
    const std::size_t nlen = stream[at + 3] | (stream[at + 4] << 8);
    if ((len ^ 0xffff) != nlen || at + 5 + len > stream.size()) return std::nullopt;
    data.insert(data.end(), stream.begin() + long(at) + 5, stream.begin() + long(at + 5 + len));
    at += 5 + len;
  }
  if (at + 4 != stream.size()) return std::nullopt;
  if (block_count) *block_count = blocks;
  return data;
}

// The filter-type bytes of image data of 800-pixel rows.
std::vector<int> filter_types(const Bytes& data) {
  std::vector<int> types;
  for (std::size_t at = 0; at < data.size(); at += 1 + kRowBytes) types.push_back(data[at]);
  return types;
}

// The filter of least filtered_cost over whole rows filtered by filter_row,
// the later one on ties, and the row filtered by it.
struct FullSumsPick {
  RowFilter filter = RowFilter::kNone;
  Bytes out;
};

FullSumsPick pick_by_full_sums(const Bytes& row, const Bytes& above) {
  FullSumsPick best;
  std::uint64_t best_cost = 0;
  for (RowFilter filter :
       {RowFilter::kSub, RowFilter::kUp, RowFilter::kAverage, RowFilter::kPaeth}) {
    Bytes out(row.size());
    filter_row(filter, row, above, out);
    const std::uint64_t cost = filtered_cost(out);
    if (best.filter == RowFilter::kNone || cost <= best_cost) {
      best = {filter, out};
      best_cost = cost;
    }
  }
  return best;
}

class SavePicture : public InFreshFolder {};

}  // namespace

TEST(Paeth, PicksTheNearestNeighbourPreferringLeftThenUp) {
  struct Case {
    std::uint8_t a, b, c, expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0},          // all equal
      {20, 10, 10, 20},      // a exact
      {10, 20, 10, 20},      // b exact
      {10, 20, 15, 15},      // c exact
      {10, 10, 20, 10},      // a and b equally near: a
      {5, 20, 10, 20},       // b and c equally near: b
      {200, 200, 100, 200},  // a + b - c = 300 is past 255: no wrap-around
      {255, 0, 255, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paeth(c.a, c.b, c.c), c.expected) << int(c.a) << " " << int(c.b) << " " << int(c.c);
  }
}

// Ours is computed from differences; the standard states it from p itself.
TEST(Paeth, AgreesWithTheStandardsDefinitionEverywhere) {
  const auto standard = [](int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
  };
  int mismatches = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        const int ours = paeth(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c));
        if (ours != standard(a, b, c) && ++mismatches <= 5) {
          ADD_FAILURE() << "paeth(" << a << ", " << b << ", " << c << ") = " << ours;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FilterRow, MatchesRowsWorkedByHand) {
  // Three pixels; the first one's left and upper-left neighbours are zero.
  const Bytes row{10, 20, 30, 40, 25, 200, 5, 255, 0};
  const Bytes above{100, 3, 250, 60, 70, 80, 90, 1, 128};
  struct Case {
    RowFilter filter;
    Bytes expected;
  };
  const Case cases[] = {
      {RowFilter::kNone, {10, 20, 30, 40, 25, 200, 5, 255, 0}},
      {RowFilter::kSub, {10, 20, 30, 30, 5, 170, 221, 230, 56}},
      {RowFilter::kUp, {166, 17, 36, 236, 211, 120, 171, 254, 128}},
      // The last byte's mean (200 + 128) / 2 = 164 needs more than 8 bits.
      {RowFilter::kAverage, {216, 19, 161, 5, 236, 145, 196, 242, 92}},
      // First pixel: Paeth of (0, b, 0) is b, as for Up.
      {RowFilter::kPaeth, {166, 17, 36, 30, 211, 170, 201, 254, 56}},
  };
  for (const Case& c : cases) {
    Bytes out(row.size(), 0xee);
    filter_row(c.filter, row, above, out);
    EXPECT_EQ(out, c.expected) << "filter " << int(c.filter);
  }
}

TEST(ChooseFilter, TakesTheLeastCostAndTheLaterFilterOnTies) {
  struct Case {
    Bytes row, above;
    RowFilter expected;  // after each case: the costs of Sub, Up, Average and Paeth
  };
  const Case cases[] = {
      {{255, 20, 5, 40, 3, 3}, {200, 20, 40, 255, 40, 20}, RowFilter::kSub},      // 86 185 203 170
      {{128, 250, 1, 2, 250, 100}, {0, 5, 250, 0, 255, 255}, RowFilter::kUp},     // 360 254 352 376
      {{3, 100, 40, 2, 8, 100}, {20, 128, 100, 1, 100, 0}, RowFilter::kAverage},  // 296 298 225 298
      {{100, 8, 8, 128, 255, 3}, {20, 250, 255, 2, 1, 8}, RowFilter::kPaeth},     // 158 236 413 138
      {{3, 2, 100, 8, 3, 8}, {20, 250, 255, 2, 10, 200}, RowFilter::kUp},         // 203 203 280 225
      {{3, 10, 2, 8, 1, 128}, {2, 40, 20, 5, 10, 10}, RowFilter::kAverage},       // 155 179 155 187
      {{20, 1, 128, 10, 3, 40}, {3, 10, 2, 0, 5, 100}, RowFilter::kAverage},      // 249 224 224 252
      {{20, 250, 200, 8, 10, 200}, {10, 20, 0, 3, 3, 40}, RowFilter::kPaeth},     // 110 200 286 110
      {{10, 8, 3, 2, 3, 200}, {0, 2, 3, 20, 5, 1}, RowFilter::kAverage},          // 93 93 93 96
      {{40, 3, 2, 250, 1, 100}, {100, 250, 2, 10, 1, 250}, RowFilter::kPaeth},    // 191 each
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, RowFilter::kPaeth},                // 0 each
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Bytes out(c.row.size(), 0xee), expected_out(c.row.size());
    EXPECT_EQ(choose_filter(c.row, c.above, out), c.expected) << "case " << i;
    filter_row(c.expected, c.row, c.above, expected_out);
    EXPECT_EQ(out, expected_out) << "case " << i;
  }
}

// Whole rows, long enough that the running sums are checked several times
// along the row: the pick must be the one of the full sums.
TEST(ChooseFilter, AgreesWithFullSumsOnWholeRows) {
  std::mt19937 random(5);
  const auto noise = [&] {
    Bytes row(kRowBytes);
    for (auto& b : row) b = static_cast<std::uint8_t>(random());
    return row;
  };
  const auto gradient = [](int step) {
    Bytes row(kRowBytes);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i / 3 * step);
    return row;
  };
  const Bytes zeros(kRowBytes, 0);
  const Bytes flat(kRowBytes, 90);
  Bytes half_noise = flat;  // flat, then noise: early pieces mislead
  std::copy_n(noise().begin(), kRowBytes / 2, half_noise.begin() + kRowBytes / 2);
  const Bytes some_noise = noise();
  Bytes noise_then_flat = noise();
  std::fill(noise_then_flat.begin() + kRowBytes / 2, noise_then_flat.end(), 90);
  Bytes flat_but_last = flat;
  flat_but_last.back() = 91;
  // Pixels alternately 0 and 128 under the same less 25: Sub costs 128 a
  // byte, Up and Paeth 25, Average 77, each far past 16 bits over the row.
  Bytes alternating(kRowBytes), alternating_less_25(kRowBytes);
  for (std::size_t i = 0; i < kRowBytes; ++i) {
    alternating[i] = static_cast<std::uint8_t>(i / 3 % 2 * 128);
    alternating_less_25[i] = static_cast<std::uint8_t>(alternating[i] - 25);
  }

  struct Case {
    const char* name;
    Bytes row, above;
  };
  const Case cases[] = {
      {"zeros", zeros, zeros},                     // every cost 0
      {"flat under the same", flat, flat},         // Up and Paeth 0
      {"first-row gradient", gradient(1), zeros},  // Sub and Paeth equal
      {"gradient under a steeper one", gradient(1), gradient(2)},
      {"noise", noise(), noise()},
      {"flat then noise under flat", half_noise, flat},
      {"noise then flat under noise", noise_then_flat, noise()},
      {"noise under itself", some_noise, some_noise},
      {"one colour under another", flat, Bytes(kRowBytes, 200)},
      {"one colour but the last byte", flat_but_last, flat},
      {"alternating under a darker copy", alternating, alternating_less_25},
  };
  for (const Case& c : cases) {
    const FullSumsPick best = pick_by_full_sums(c.row, c.above);
    Bytes out(c.row.size(), 0xee);
    EXPECT_EQ(choose_filter(c.row, c.above, out), best.filter) << c.name;
    EXPECT_EQ(out, best.out) << c.name;
  }
}

// Noise rows of every length from 1 to 100 pixels, so that the vector loops
// of the filters end at every place within a register.
TEST(ChooseFilter, AgreesWithFullSumsAtEveryRowLength) {
  std::mt19937 random(6);
  for (std::size_t pixels = 1; pixels <= 100; ++pixels) {
    Bytes row(pixels * kBytesPerPixel);
    Bytes above(row.size());
    for (auto& b : row) b = static_cast<std::uint8_t>(random());
    for (auto& b : above) b = static_cast<std::uint8_t>(random());
    const FullSumsPick best = pick_by_full_sums(row, above);
    Bytes out(row.size(), 0xee);
    EXPECT_EQ(choose_filter(row, above, out), best.filter) << pixels << " pixels";
    EXPECT_EQ(out, best.out) << pixels << " pixels";
  }
}

// The whole image's filtering, rows in place and repeated rows short-cut,
// gives each row as choose_filter gives it alone: on the varied picture, with
// runs of repeated rows, and on a black one, whose first row repeats the
// zeros above it.
TEST(FilterImage, GivesEachRowAsChooseFilterDoes) {
  const Canvas black;
  const std::pair<const char*, Canvas> cases[] = {{"varied", varied_canvas()}, {"black", black}};
  for (const auto& [name, canvas] : cases) {
    const Bytes data = filter_image(canvas.bytes(), kCanvasWidth, kCanvasHeight);
    ASSERT_EQ(data.size(), kCanvasHeight * (1 + kRowBytes)) << name;
    const Bytes zeros(kRowBytes, 0);
    Bytes expected(kRowBytes);
    std::size_t mismatched_rows = 0;
    for (std::int32_t y = 0; y < kCanvasHeight; ++y) {
      const std::span<const std::uint8_t> row(canvas.row(y), kRowBytes);
      const std::span<const std::uint8_t> above =
          y == 0 ? std::span<const std::uint8_t>(zeros)
                 : std::span<const std::uint8_t>(canvas.row(y - 1), kRowBytes);
      const RowFilter filter = choose_filter(row, above, expected);
      const std::uint8_t* got = data.data() + std::size_t(y) * (1 + kRowBytes);
      if (got[0] != static_cast<std::uint8_t>(filter) ||
          !std::equal(expected.begin(), expected.end(), got + 1)) {
        ++mismatched_rows;
      }
    }
    EXPECT_EQ(mismatched_rows, 0u) << name;
  }
}

TEST(FilteredCost, SumsMagnitudesOfSignedBytes) {
  EXPECT_EQ(filtered_cost(Bytes{}), 0u);
  EXPECT_EQ(filtered_cost(Bytes{0, 1, 127, 128, 129, 255}), 0u + 1 + 127 + 128 + 127 + 1);
  EXPECT_EQ(filtered_cost(Bytes(kRowBytes, 128)), 128u * kRowBytes);
}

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
    return static_cast<std::uint32_t>(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
  };
  for (const Case& c : cases) {
    Bytes both = c.first;
    both.insert(both.end(), c.second.begin(), c.second.end());
    EXPECT_EQ(adler32_concat(adler(c.first), adler(c.second), c.second.size()), adler(both))
        << c.name;
  }
}

TEST(StoredZlibStream, CutsTheDataIntoBlocksOfAtMost65535Bytes) {
  struct Case {
    std::size_t size;
    std::size_t blocks;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {65535, 1}, {65536, 2}, {131070, 2}, {131071, 3}};
  std::mt19937 random(9);
  for (const Case& c : cases) {
    Bytes data(c.size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const Bytes stream = stored_zlib_stream(data);
    EXPECT_EQ(stream.size(), stored_zlib_size(c.size)) << c.size;
    std::size_t blocks = 0;
    EXPECT_EQ(stored_blocks(stream, &blocks), data) << c.size;
    EXPECT_EQ(blocks, c.blocks) << c.size;
    EXPECT_EQ(inflate_zlib(stream, c.size), data) << c.size;  // the Adler-32 too
  }
}

TEST(CompressedZlibStream, HasTheFastestHeaderAndInflatesToTheData) {
  const Bytes data = filter_image(varied_canvas().bytes(), kCanvasWidth, kCanvasHeight);
  const std::optional<Bytes> stream = compressed_zlib_stream(data);
  ASSERT_TRUE(stream.has_value());
  ASSERT_GE(stream->size(), 2u);
  EXPECT_EQ((*stream)[0], 0x78);
  EXPECT_EQ((*stream)[1], 0x01);
  EXPECT_LT(stream->size(), data.size() / 4);
  EXPECT_EQ(inflate_zlib(*stream, data.size()), data);
}

TEST(EncodePng, WritesOnlyHeaderDataAndEndChunks) {
  const Canvas canvas = varied_canvas();
  const Bytes file = encode_png(canvas);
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
  EXPECT_EQ(data, filter_image(canvas.bytes(), kCanvasWidth, kCanvasHeight));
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
  EXPECT_EQ(encode_png(canvas), encode_png(canvas));
  EXPECT_EQ(encode_png(canvas), encode_png(same));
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
    const Bytes filtered = filter_image(c.canvas.bytes(), kCanvasWidth, kCanvasHeight);
    const Bytes unfiltered = unfiltered_image(c.canvas.bytes(), kCanvasWidth, kCanvasHeight);
    ASSERT_EQ(compressed_zlib_stream(filtered).has_value(), !c.stored_unfiltered)
        << c.name << ": the fixture no longer gives the compressor's length it was made for";
    TempDir folder;
    const fs::path file = folder.path() / "picture.png";
    const Bytes png = encode_png(c.canvas);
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

TEST_F(SavePicture, WritesAFileThatDecodesToTheCanvas) {
  Canvas canvas = varied_canvas();
  const Canvas drawn = canvas;  // saving spends the canvas's pixels
  ASSERT_FALSE(canvas.saved);
  const DrawResult saved = save_picture(canvas);
  ASSERT_TRUE(saved.has_value()) << describe(saved.error());
  EXPECT_TRUE(canvas.saved);
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});

  std::string error;
  const DecodedPng decoded = decode_png("graph.png", &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(decoded.width, 800u);
  EXPECT_EQ(decoded.height, 900u);
  EXPECT_EQ(decoded.bit_depth, 8);
  EXPECT_EQ(decoded.colour_type, 2);
  EXPECT_EQ(decoded.interlace, 0);
  EXPECT_EQ(decoded.chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  ASSERT_EQ(decoded.rgb.size(), kCanvasBytes);
  EXPECT_TRUE(std::equal(decoded.rgb.begin(), decoded.rgb.end(), drawn.bytes().begin()));
  EXPECT_EQ(as_bytes(read_file("graph.png")), canvas.png_file);
}

// Pixels spent by an encoding that stopped part way no longer hold the
// picture: saving refuses them rather than writing them as one.
TEST_F(SavePicture, RefusesSpentPixelsWithoutAFile) {
  folder_.write("graph.png", "an older picture");
  Canvas canvas = varied_canvas();
  static_cast<void>(canvas.spend_pixels());
  const DrawResult saved = save_picture(canvas);
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(canvas.saved);
  EXPECT_EQ(saved.error().kind, DrawFailureKind::kFile);
  EXPECT_EQ(saved.error().file.action, "encoding the picture for");
  EXPECT_EQ(saved.error().file.error_number, ENOMEM);
  EXPECT_EQ(read_file("graph.png"), "an older picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
}

// A file size limit makes the first save fail. Saving spent the pixels, so a
// second attempt, once the limit is gone, must write the file made the first
// time; a third writes it once more.
TEST_F(SavePicture, AgainAfterAFailureWritesTheFileMadeTheFirstTime) {
  folder_.write("graph.png", "an older picture");
  Canvas canvas = varied_canvas();
  const Bytes expected = encode_png(canvas);
  const DrawResult saved = [&] {
    const FileSizeLimit limit(10000);
    return save_picture(canvas);
  }();

  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().file.error_number, EFBIG);
  EXPECT_FALSE(canvas.saved);
  EXPECT_EQ(read_file("graph.png"), "an older picture");

  for (int attempt = 2; attempt <= 3; ++attempt) {
    const DrawResult again = save_picture(canvas);
    ASSERT_TRUE(again.has_value()) << describe(again.error());
    EXPECT_TRUE(canvas.saved);
    EXPECT_EQ(as_bytes(read_file("graph.png")), expected) << "attempt " << attempt;
    EXPECT_EQ(entries(), std::vector<std::string>{"graph.png"});
    fs::remove("graph.png");
  }
}

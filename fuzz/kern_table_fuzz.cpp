// Fuzzes the 'kern' table reader with arbitrary table bytes. The first four
// bytes of the input choose a glyph pair; the rest, copied into a buffer of
// its own exact size so that AddressSanitizer sees a read on either side, is
// the table. Every pair of a small glyph range is looked up too, since the
// pairs and classes of small hand-made tables live there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "picture/kern_table.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

constexpr std::uint32_t kSmallGlyphs = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t left = (std::uint32_t{data[0]} << 8) | data[1];
  const std::uint32_t right = (std::uint32_t{data[2]} << 8) | data[3];
  const std::vector<std::uint8_t> bytes(data + 4, data + size);

  const KernTable table = KernTable::parse(bytes);
  const std::int32_t value = table.kerning(left, right);
  require(value >= -32768 && value <= 32767, "a kerning value fits 16 bits");
  require(kern_value(bytes, left, right) == value, "kern_value agrees with KernTable");
  require(table.kerning(left | 0x10000, right) == 0, "a glyph beyond 16 bits has no kerning");
  for (std::uint32_t l = 0; l < kSmallGlyphs; ++l) {
    for (std::uint32_t r = 0; r < kSmallGlyphs; ++r) {
      const std::int32_t small = table.kerning(l, r);
      require(!table.empty() || small == 0, "a table without subtables gives no kerning");
    }
  }
  return 0;
}

// Reading the 'kern' table.
//
// A 'kern' table is a header and a list of subtables, all big-endian. Two
// headers exist:
//   - version 0 (the OpenType one): u16 version = 0, u16 table count; each
//     subtable starts with u16 version, u16 length, u16 coverage, whose bits
//     are 0 horizontal, 1 minimum values, 2 cross-stream, 3 override, and
//     whose high byte is the format;
//   - version 1 (the older Apple one): u32 0x00010000, u32 table count; each
//     subtable starts with u32 length, u16 coverage, u16 tuple index, where
//     coverage 0x8000 is vertical, 0x4000 cross-stream, 0x2000 variation and
//     the low byte is the format.
// Only plain horizontal subtables kern our text: horizontal, and neither
// cross-stream, minimum-value nor variation.
//
// Formats:
//   - 0, a pair list: u16 pair count, three u16 search hints, then pairs
//     {u16 left, u16 right, s16 value} sorted by left << 16 | right, found by
//     binary search. The u16 length of a version 0 subtable overflows for
//     large lists, so its extent is taken from the pair count.
//   - 2, a class table: u16 row width, then offsets of the left class table,
//     the right class table and the value array, counted from the subtable's
//     first byte. A class table is u16 first glyph, u16 count, u16 values.
//     Left class values already include the array offset and the row offset;
//     right class values are column offsets. The value of a pair lies at the
//     subtable's first byte plus both class values. A glyph outside a class
//     table has no pair.
//   - 3, a compact class table: u16 glyph count, u8 value count, u8 left
//     class count, u8 right class count, u8 flags, then s16 values, u8 left
//     class per glyph, u8 right class per glyph, and u8 value indices for
//     left class x right class count + right class. A glyph at or beyond the
//     glyph count has no pair.
//
// A pair is held by a subtable when the subtable has an entry for it: a
// listed pair in format 0, or both glyphs inside the class tables in formats
// 2 and 3 (even when the value there is 0). The first horizontal subtable
// that holds the pair gives its value; later ones are not looked at.
//
// Everything that a lookup may read is checked once, in parse: subtable
// lengths, pair lists, class tables, every class value and every value index.
// A table that fails any check gives no kerning at all, so a lookup only
// does arithmetic within bounds already proven.
#include "picture/kern_table.h"

#include <algorithm>
#include <optional>

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint16_t u16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::int16_t s16(Bytes b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(Bytes b, std::size_t at) {
  return (std::uint32_t{u16(b, at)} << 16) | u16(b, at + 2);
}

constexpr std::size_t kFormat0Header = 8;  // pair count and three search hints
constexpr std::size_t kFormat2Header = 8;  // row width and three offsets
constexpr std::size_t kFormat3Header = 6;  // glyph count and four u8 counts

// A class table of format 2 at `offset`: first glyph, count, then u16 values.
struct ClassTable {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
  std::size_t values = 0;  // offset of the first value
  std::uint32_t largest = 0;
};

std::optional<ClassTable> read_class_table(Bytes sub, std::size_t offset) {
  if (offset + 4 > sub.size()) return std::nullopt;
  ClassTable table{u16(sub, offset), u16(sub, offset + 2), offset + 4, 0};
  if (table.values + 2 * std::size_t{table.count} > sub.size()) return std::nullopt;
  for (std::size_t i = 0; i < table.count; ++i) {
    table.largest = std::max<std::uint32_t>(table.largest, u16(sub, table.values + 2 * i));
  }
  return table;
}

bool format2_fits(Bytes sub, std::size_t h) {
  if (h + kFormat2Header > sub.size()) return false;
  const auto left = read_class_table(sub, u16(sub, h + 2));
  const auto right = read_class_table(sub, u16(sub, h + 4));
  if (!left || !right) return false;
  return std::size_t{left->largest} + right->largest + 2 <= sub.size();
}

bool format3_fits(Bytes sub, std::size_t h) {
  if (h + kFormat3Header > sub.size()) return false;
  const std::size_t glyphs = u16(sub, h);
  const std::size_t values = sub[h + 2];
  const std::size_t left_classes = sub[h + 3];
  const std::size_t right_classes = sub[h + 4];
  const std::size_t left_at = h + kFormat3Header + 2 * values;
  const std::size_t right_at = left_at + glyphs;
  const std::size_t index_at = right_at + glyphs;
  const std::size_t end = index_at + left_classes * right_classes;
  if (end > sub.size()) return false;
  for (std::size_t g = 0; g < glyphs; ++g) {
    if (sub[left_at + g] >= left_classes || sub[right_at + g] >= right_classes) return false;
  }
  for (std::size_t i = index_at; i < end; ++i) {
    if (sub[i] >= values) return false;
  }
  return true;
}

// The value of (left, right) in a checked subtable, or nothing when the
// subtable does not hold the pair.
std::optional<std::int32_t> format0_lookup(Bytes sub, std::size_t h, std::uint32_t left,
                                           std::uint32_t right) {
  const std::uint32_t key = (left << 16) | right;
  std::size_t lo = 0;
  std::size_t hi = u16(sub, h);
  const std::size_t pairs = h + kFormat0Header;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t at = u32(sub, pairs + 6 * mid);
    if (at == key) return s16(sub, pairs + 6 * mid + 4);
    if (at < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> format2_lookup(Bytes sub, std::size_t h, std::uint32_t left,
                                           std::uint32_t right) {
  const auto class_value = [&](std::size_t table,
                               std::uint32_t glyph) -> std::optional<std::size_t> {
    const std::uint16_t first = u16(sub, table);
    const std::uint16_t count = u16(sub, table + 2);
    if (glyph < first || glyph - first >= count) return std::nullopt;
    return u16(sub, table + 4 + 2 * std::size_t{glyph - first});
  };
  const auto l = class_value(u16(sub, h + 2), left);
  const auto r = class_value(u16(sub, h + 4), right);
  if (!l || !r) return std::nullopt;
  return s16(sub, *l + *r);
}

std::optional<std::int32_t> format3_lookup(Bytes sub, std::size_t h, std::uint32_t left,
                                           std::uint32_t right) {
  const std::size_t glyphs = u16(sub, h);
  if (left >= glyphs || right >= glyphs) return std::nullopt;
  const std::size_t values = sub[h + 2];
  const std::size_t right_classes = sub[h + 4];
  const std::size_t values_at = h + kFormat3Header;
  const std::size_t left_at = values_at + 2 * values;
  const std::size_t right_at = left_at + glyphs;
  const std::size_t index_at = right_at + glyphs;
  const std::size_t cell = std::size_t{sub[left_at + left]} * right_classes + sub[right_at + right];
  return s16(sub, values_at + 2 * std::size_t{sub[index_at + cell]});
}

}  // namespace

KernTable KernTable::parse(std::span<const std::uint8_t> table) {
  if (table.size() < 4) return {};
  const bool apple = u16(table, 0) == 1;
  if (!apple && u16(table, 0) != 0) return {};
  if (apple && (table.size() < 8 || u32(table, 0) != 0x00010000)) return {};

  const std::uint32_t count = apple ? u32(table, 4) : u16(table, 2);
  std::size_t at = apple ? 8 : 4;
  const std::size_t header = apple ? 8 : 6;
  KernTable result;
  // Every subtable takes at least `header` bytes, so a huge count ends at the
  // table's end rather than looping on.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + header > table.size()) return {};
    std::size_t length = 0;
    int format = 0;
    bool horizontal = false;
    if (apple) {
      length = u32(table, at);
      const std::uint16_t coverage = u16(table, at + 4);
      format = coverage & 0xFF;
      horizontal = (coverage & 0xE000) == 0;
    } else {
      length = u16(table, at + 2);
      const std::uint16_t coverage = u16(table, at + 4);
      format = coverage >> 8;
      horizontal = (coverage & 0x7) == 0x1;
      if (format == 0) {
        // The stored length wraps at 65,536; the pair count does not.
        if (at + header + 2 > table.size()) return {};
        const std::size_t needed =
            header + kFormat0Header + 6 * std::size_t{u16(table, at + header)};
        if (length < needed) length = needed;
      }
    }
    if (length < header || length > table.size() - at) return {};
    const Bytes sub = table.subspan(at, length);
    at += length;

    bool fits = true;
    switch (format) {
      case 0:
        fits = header + kFormat0Header <= sub.size() &&
               header + kFormat0Header + 6 * std::size_t{u16(sub, header)} <= sub.size();
        break;
      case 2:
        fits = format2_fits(sub, header);
        break;
      case 3:
        fits = format3_fits(sub, header);
        break;
      default:
        continue;  // a format we do not read is passed over, not an error
    }
    if (!fits) return {};
    if (horizontal) result.subtables_.push_back(Subtable{sub, header, format});
  }
  return result;
}

std::int32_t KernTable::kerning(std::uint32_t left, std::uint32_t right) const {
  if (left > 0xFFFF || right > 0xFFFF) return 0;
  for (const Subtable& s : subtables_) {
    std::optional<std::int32_t> value;
    switch (s.format) {
      case 0:
        value = format0_lookup(s.bytes, s.header, left, right);
        break;
      case 2:
        value = format2_lookup(s.bytes, s.header, left, right);
        break;
      case 3:
        value = format3_lookup(s.bytes, s.header, left, right);
        break;
    }
    if (value) return *value;
  }
  return 0;
}

std::int32_t kern_value(std::span<const std::uint8_t> table, std::uint32_t left,
                        std::uint32_t right) {
  return KernTable::parse(table).kerning(left, right);
}

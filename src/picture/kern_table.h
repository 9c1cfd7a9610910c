// Horizontal kerning from a face's raw 'kern' table, read by our own code so
// that every subtable format the text needs is served and a damaged table can
// never make us read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// The horizontal subtables of one 'kern' table. It refers to the table's
/// bytes, which must outlive it; it never reads outside them.
class KernTable {
 public:
  /// No kerning at all.
  KernTable() = default;

  /// Reads the structure of a raw 'kern' table (version 0 or version 1
  /// header). A table whose lengths, offsets or class values point past its
  /// end, or whose version is unknown, gives no kerning at all.
  static KernTable parse(std::span<const std::uint8_t> table);

  /// The kerning of the ordered glyph pair (left, right) in font units, from
  /// the first horizontal subtable that holds the pair; 0 when none does.
  std::int32_t kerning(std::uint32_t left, std::uint32_t right) const;

  /// True when no horizontal subtable of a readable format was found.
  bool empty() const { return subtables_.empty(); }

 private:
  struct Subtable {
    std::span<const std::uint8_t> bytes;  // the whole subtable, header included
    std::size_t header = 0;               // where the format's data starts
    int format = 0;                       // 0, 2 or 3
  };

  std::vector<Subtable> subtables_;
};

/// The kerning of (left, right) in a raw 'kern' table; 0 when the table is
/// malformed or holds no such pair in a horizontal subtable.
std::int32_t kern_value(std::span<const std::uint8_t> table, std::uint32_t left,
                        std::uint32_t right);

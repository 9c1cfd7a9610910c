// Masks of bits within one 64-bit word, where bit i stands for the i-th of
// 64 pixels of a row.
#pragma once

#include <cstdint>

/// The bits below bit n (0 to 64).
inline std::uint64_t low_bits(int n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

/// The bits from bit `from` up to, not including, bit `to` (0 <= from <= to
/// <= 64).
inline std::uint64_t bits_between(int from, int to) { return low_bits(to) & ~low_bits(from); }

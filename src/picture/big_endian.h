// Integers written most significant byte first, as PNG and zlib store them.
#pragma once

#include <cstdint>

/// Writes `value` in the four bytes from `at`, most significant first.
inline void put_big_endian_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

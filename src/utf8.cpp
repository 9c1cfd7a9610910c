/*
 * Decodes a multi-byte character: the lead byte fixes the length and the second byte's range, then
 * continuation bytes are checked and folded in.
 */
#include "utf8.h"

#include <algorithm>
#include <cstdint>

Utf8Character next_utf8_multibyte(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  // Length and the allowed range of the second byte, which rules out
  // overlong forms, surrogates and values above U+10FFFF.
  int length = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  }
  // A lead such as 80 or FF leaves length 0 and is passed over alone.
  std::size_t next = i + 1;
  bool ok = length != 0;
  for (int k = 1; ok && k < length; ++k, ++next) {
    const bool in_range = next < text.size() && byte(next) >= (k == 1 ? lo : 0x80) &&
                          byte(next) <= (k == 1 ? hi : 0xBF);
    // The offending byte is not consumed: E2 28 A1 ends with i at 28.
    if (!in_range) {
      ok = false;
      break;
    }
    // Six bits per byte: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    value = (value << 6) | (byte(next) & 0x3F);
  }
  i = std::max(next, i + 1);
  if (!ok) return {};
  return {value, true};
}

// UTF-8, decoded one character at a time by the rules of Unicode: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

/// A character read from UTF-8 text, or the maximal ill-formed part of a
/// sequence (`valid` false), which the reader passed over.
struct Utf8Character {
  char32_t value = 0;  // 0 when not valid
  bool valid = false;
};

/// next_utf8_character for a character whose first byte is not ASCII.
Utf8Character next_utf8_multibyte(std::string_view text, std::size_t& i);

/// Reads the character that starts at text[i] (i < text.size()) and moves i
/// past it; an ill-formed sequence moves i past its maximal ill-formed part
/// (at least one byte), as Unicode's "U+FFFD substitution of maximal
/// subparts" counts them. ASCII, the common case, is read inline.
inline Utf8Character next_utf8_character(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return {lead, true};
  }
  return next_utf8_multibyte(text, i);
}

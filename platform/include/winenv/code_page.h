// The ANSI code page: the byte encoding of every text a program hands to or
// gets from winenv.
//
// The code page is single-byte (1252) unless WINENV_CODEPAGE is 932, the
// double-byte Japanese code page (Shift_JIS as Windows extends it). In 932 a
// lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it form one character;
// the second byte may have any value from 0x40 up, 0x5C ('\') included, so
// code that looks for separators must step over it. Any other value of the
// variable selects the single-byte code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winenv {

inline constexpr std::uint32_t code_page_western = 1252;
inline constexpr std::uint32_t code_page_japanese = 932;

// The active code page, read from WINENV_CODEPAGE at each call.
std::uint32_t active_code_page();

// True when byte starts a double-byte character in the code page.
bool is_dbcs_lead_byte_ex(std::uint32_t code_page, unsigned char byte);
// The same in the active code page.
bool is_dbcs_lead_byte(unsigned char byte);

// The length (1 or 2) of the character that starts at text[at]; a lead byte
// at the end of the text counts as a character of its own.
std::size_t character_length(std::string_view text, std::size_t at);

// UTF-8 text in the active code page (932: Shift_JIS; single-byte: the
// UTF-8 bytes unchanged, as the host's terminal and toolkit expect them).
// No value, with error_invalid_data, when the text has no form in 932.
std::optional<std::string> text_from_utf8(std::string_view utf8);

}  // namespace winenv

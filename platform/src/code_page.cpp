// The code page: chosen by an environment variable, converted with iconv.
#include "winenv/code_page.h"

#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "winenv/error.h"

namespace winenv {

// Reads the variable afresh on each call, so a change takes effect at the next one. Only the exact
// string "932" selects the Japanese page; an unset, empty or padded value gives the western one.
std::uint32_t active_code_page() {
  const char* value = std::getenv("WINENV_CODEPAGE");
  return value != nullptr && std::strcmp(value, "932") == 0 ? code_page_japanese : code_page_western;
}

bool is_dbcs_lead_byte_ex(std::uint32_t code_page, unsigned char byte) {
  if (code_page != code_page_japanese) return false;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_dbcs_lead_byte(unsigned char byte) { return is_dbcs_lead_byte_ex(active_code_page(), byte); }

// The caller must keep at below text.size(), since the byte is read before any check. A lead byte
// in last position counts as 1, so stepping by the result never passes the end.
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  return at + 1 < text.size() && is_dbcs_lead_byte(byte) ? 2 : 1;
}

std::optional<std::string> text_from_utf8(std::string_view utf8) {
  if (active_code_page() != code_page_japanese) return std::string(utf8);
  iconv_t converter = ::iconv_open("CP932", "UTF-8");
  if (reinterpret_cast<std::intptr_t>(converter) == -1) {
    set_last_error(error_invalid_data);
    return std::nullopt;
  }
  std::string out(utf8.size() * 2 + 1, '\0');  // Shift_JIS never needs more
  char* in_next = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = ::iconv(converter, &in_next, &in_left, &out_next, &out_left);
  ::iconv_close(converter);
  // Invalid UTF-8 and characters with no CP932 form both end here, and the partial output is
  // dropped.
  if (done == static_cast<std::size_t>(-1)) {
    set_last_error(error_invalid_data);
    return std::nullopt;
  }
  // For the bytes E8 A1 A8 the buffer holds 7, iconv leaves 5 unused, and 2 remain.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace winenv

/*
 * Reads registration files into keys and values, and writes registry values back in the same
 * format. Parsing first reduces the bytes to single-byte text, then joins continued lines, then
 * takes each line as a header, a key or a value of the latest key. Helpers return false with a
 * reason, and parse_reg_file adds the line number. Writing picks the readable form of a value when
 * it can reproduce the data exactly, and hex otherwise.
 */
#include "reg_file.h"

#include <cstdio>
#include <cstdlib>

namespace winreg {
namespace {

constexpr std::string_view header_v5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view header_v4 = "REGEDIT4";

// Takes the bytes as little-endian pairs: 41 00 gives 'A', while AC 20 is 0x20AC, which does not
// fit a byte and becomes '?'. An odd last byte is dropped.
std::string narrow_utf16(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    text.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  }
  return text;
}

// Joins continued lines and records in `numbers`, index for index, the physical line on which each
// one starts, for error messages. For example, "hex:01,\" followed by "  02" becomes "hex:01,02"
// under the first line's number.
std::vector<std::string> logical_lines(const std::string& text, std::vector<int>& numbers) {
  std::vector<std::string> lines;
  std::string pending;
  int line_number = 0;
  int first_line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (pending.empty()) {
      first_line = line_number;
    } else {
      // The indentation of a continuation line is not part of the data. For a line of blanks the
      // search gives npos, and erase then clears it all.
      line.erase(0, line.find_first_not_of(" \t"));
    }
    if (!line.empty() && line.back() == '\\') {  // hex data continues on the next line
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    lines.push_back(pending + line);
    numbers.push_back(first_line);
    pending.clear();
  }
  // The text ended on a continuation mark, so what was gathered is still delivered as a line.
  if (!pending.empty()) {
    lines.push_back(pending);
    numbers.push_back(first_line);
  }
  return lines;
}

// Reads a quoted name or string starting at `at` (on the opening quote).
bool read_quoted(std::string_view line, std::size_t& at, std::string& out) {
  out.clear();
  for (++at; at < line.size(); ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      out.push_back(line[++at]);
    } else if (line[at] == '"') {
      ++at;
      return true;
    } else {
      out.push_back(line[at]);
    }
  }
  return false;
}

// One to eight hex digits and nothing else (no sign, no blanks): what a
// 32-bit field of the format can hold.
bool parse_hex32(std::string_view digits, std::uint32_t& number) {
  if (digits.empty() || digits.size() > 8) return false;
  number = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    // Each digit adds four bits, so eight digits fill the number without losing any: "1F" gives 1
    // * 16 + 15 = 31.
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// Splits at commas and allows blanks around each byte. Empty text gives empty data, and a comma at
// the end is accepted, but an empty entry as in "01,,02" fails because parse_hex32 refuses empty
// digits.
bool parse_hex_list(std::string_view text, std::vector<std::uint8_t>& data) {
  data.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size()) break;
    std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view byte = text.substr(at, end - at);
    while (!byte.empty() && (byte.back() == ' ' || byte.back() == '\t')) byte.remove_suffix(1);
    std::uint32_t value = 0;
    if (byte.size() > 2 || !parse_hex32(byte, value)) return false;
    data.push_back(static_cast<std::uint8_t>(value));
    at = end + 1;
  }
  return true;
}

// Chooses the form of the data by its first characters and fills in the type and bytes, or only
// the remove mark for "-". `wide_file` tells that the file was UTF-16, which changes the meaning
// of some hex data.
bool parse_data_text(std::string_view text, bool wide_file, reg_file_value& value, std::string& reason) {
  if (text == "-") {
    value.remove = true;
    return true;
  }
  if (!text.empty() && text.front() == '"') {
    std::size_t at = 0;
    std::string content;
    // Text left over after the closing quote is refused too, not ignored.
    if (!read_quoted(text, at, content) || at != text.size()) {
      reason = "unterminated string";
      return false;
    }
    value.type = winenv::reg_sz;
    value.data = winenv::registry_string_data(content);
    return true;
  }
  if (text.substr(0, 6) == "dword:") {
    const std::string_view digits = text.substr(6);
    std::uint32_t number = 0;
    if (!parse_hex32(digits, number)) {
      reason = "invalid dword '" + std::string(digits) + "'";
      return false;
    }
    value.type = winenv::reg_dword;
    value.data = winenv::registry_dword_data(number);
    return true;
  }
  if (text.substr(0, 3) == "hex") {
    std::size_t colon = text.find(':');
    value.type = winenv::reg_binary;
    // A colon at index 3 is plain "hex:", which stays binary. In "hex(7):" the colon is at 6, so
    // the type text is "(7)" and its inner digits are read as a hex number.
    if (colon != std::string_view::npos && colon > 3) {
      const std::string_view type_text = text.substr(3, colon - 3);
      if (type_text.size() < 3 || type_text.front() != '(' || type_text.back() != ')' ||
          !parse_hex32(type_text.substr(1, type_text.size() - 2), value.type)) {
        reason = "invalid value type '" + std::string(type_text) + "'";
        return false;
      }
    }
    if (colon == std::string_view::npos || !parse_hex_list(text.substr(colon + 1), value.data)) {
      reason = "invalid hex data";
      return false;
    }
    // In a UTF-16 file these strings are written as UTF-16 bytes, so 41,00,00,00 is narrowed to
    // 41,00 to match the single-byte strings used elsewhere.
    if (wide_file && (value.type == winenv::reg_expand_sz || value.type == winenv::reg_multi_sz)) {
      const std::string narrow =
          narrow_utf16(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
      value.data.assign(narrow.begin(), narrow.end());
    }
    return true;
  }
  reason = "unknown data '" + std::string(text) + "'";
  return false;
}

// The line must not be empty and must start with '@' or a quote, which parse_reg_file checks
// first: read_quoted steps over the opening character without looking at it. For '@' the name
// stays empty, which means the default value.
bool parse_value_line(std::string_view line, bool wide_file, reg_file_value& value, std::string& reason) {
  std::size_t at = 0;
  if (line.front() == '@') {
    at = 1;
  } else if (!read_quoted(line, at, value.name)) {
    reason = "unterminated value name";
    return false;
  }
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size() || line[at] != '=') {
    reason = "'=' expected after the value name";
    return false;
  }
  ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  return parse_data_text(line.substr(at), wide_file, value, reason);
}

// Escapes just the two characters that read_quoted would otherwise treat specially, so a quoted
// text reads back unchanged.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// True if the data is one string with its null at the very end and no line break, which the quoted
// form can carry. Bytes 41 00 qualify; 41 42 lack the null and have to be written as hex to
// survive a round trip.
bool plain_string(const std::vector<std::uint8_t>& data) {
  if (data.empty() || data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0 || data[i] == '\r' || data[i] == '\n') return false;
  }
  return true;
}

std::string hex_list(const std::vector<std::uint8_t>& data) {
  std::string out;
  // Room for a comma, two digits and the terminating null.
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", data[i]);
    out += byte;
  }
  return out;
}

}  // namespace

bool parse_reg_file(std::string_view content, std::vector<reg_file_key>& keys, std::string& error) {
  keys.clear();
  // FF FE is the UTF-16LE byte-order mark; it is skipped before narrowing.
  const bool wide = content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
                    static_cast<unsigned char>(content[1]) == 0xFE;
  std::string text = wide ? narrow_utf16(content.substr(2)) : std::string(content);
  // A UTF-8 byte-order mark would otherwise make the header comparison fail.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<int> numbers;
  const std::vector<std::string> lines = logical_lines(text, numbers);
  bool seen_header = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Returns false so that a caller can report and leave in one statement. The number comes from
    // `numbers`, since joined lines no longer match the file's own count.
    const auto fail = [&](const std::string& reason) {
      error = "line " + std::to_string(numbers[i]) + ": " + reason;
      return false;
    };
    // Blank lines and comments are skipped even ahead of the header.
    if (line.empty() || line.front() == ';') continue;
    if (!seen_header) {
      if (line != header_v5 && line != header_v4) return fail("not a registration file (header expected)");
      seen_header = true;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return fail("unterminated key name");
      reg_file_key key;
      key.remove = line[1] == '-';
      // Cuts off the brackets and the '-' of a deletion: "[-HKLM\x]" has 9 characters, so 6 are
      // taken from index 2, giving "HKLM\x".
      key.name = line.substr(key.remove ? 2 : 1, line.size() - (key.remove ? 3 : 2));
      keys.push_back(std::move(key));
      continue;
    }
    if (line.front() != '"' && line.front() != '@') return fail("unexpected text '" + line + "'");
    // A deleted key cannot take values, so a value line needs an open key that is not being
    // removed.
    if (keys.empty() || keys.back().remove) return fail("a value outside a key");
    reg_file_value value;
    std::string reason;
    if (!parse_value_line(line, wide, value, reason)) return fail(reason);
    keys.back().values.push_back(std::move(value));
  }
  // Reached with no header when the file holds nothing but blank lines and comments, or nothing at
  // all.
  if (!seen_header) {
    error = "not a registration file (header expected)";
    return false;
  }
  return true;
}

// Ends the header line only; the blank line after it comes from the start of the block that
// format_reg_key writes.
std::string reg_file_header() { return std::string(header_v5) + "\r\n"; }

std::string format_reg_key(const std::string& name, const std::vector<winenv::registry_value>& values) {
  std::string out = "\r\n[" + name + "]\r\n";
  for (const auto& value : values) {
    out += value.name.empty() ? std::string("@") : quote(value.name);
    out += '=';
    // Strings that plain_string refuses, and dwords that are not 4 bytes long, fall through to the
    // typed hex form below, so their exact bytes are kept.
    if (value.type == winenv::reg_sz && plain_string(value.data)) {
      out += quote(winenv::registry_data_string(value.data));
    } else if (value.type == winenv::reg_dword && value.data.size() == 4) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "dword:%08x", winenv::registry_data_dword(value.data));
      out += digits;
    } else if (value.type == winenv::reg_binary) {
      out += "hex:" + hex_list(value.data);
    } else {
      char prefix[24];
      // The type is written in hex, as parse_data_text reads it.
      std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
      out += prefix + hex_list(value.data);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace winreg

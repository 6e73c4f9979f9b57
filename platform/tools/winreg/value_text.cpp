/*
 * Converts value types and data between registry form and the text a user types or reads. One
 * table serves both directions of the type names. Formatting cannot fail, because data that does
 * not suit its type is shown as hex bytes. Parsing is strict and explains a refusal in `reason`;
 * the bytes it builds for numbers are in the order the type stores.
 */
#include "value_text.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "winenv/registry.h"

namespace winreg {
namespace {

struct type_entry {
  std::uint32_t type;
  std::string_view name;
};

constexpr std::array types{
    type_entry{winenv::reg_none, "REG_NONE"},
    type_entry{winenv::reg_sz, "REG_SZ"},
    type_entry{winenv::reg_expand_sz, "REG_EXPAND_SZ"},
    type_entry{winenv::reg_binary, "REG_BINARY"},
    type_entry{winenv::reg_dword, "REG_DWORD"},
    type_entry{winenv::reg_dword_big_endian, "REG_DWORD_BIG_ENDIAN"},
    type_entry{winenv::reg_multi_sz, "REG_MULTI_SZ"},
    type_entry{winenv::reg_qword, "REG_QWORD"},
};

// Two upper-case digits per byte without separators, the form that parse_data reads for binary
// data.
std::string hex_bytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  char digits[3];
  for (std::uint8_t byte : data) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole decimal or 0x-hex number that fits `limit`.
bool parse_number(std::string_view text, unsigned long long limit, unsigned long long& number) {
  // strtoull needs a terminated string, which a view does not promise.
  const std::string copy(text);
  // strtoull would accept a leading sign or space, and would turn "-1" into the largest number.
  if (copy.empty() || copy.front() == '-' || copy.front() == '+' || copy.front() == ' ') return false;
  // A bare "0x" does not count as hex; it is then read as decimal, stops at the 'x' and is
  // refused.
  const bool hex = copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X');
  char* end = nullptr;
  errno = 0;
  number = std::strtoull(hex ? copy.c_str() + 2 : copy.c_str(), &end, hex ? 16 : 10);
  // errno catches numbers too large for strtoull itself, the end pointer catches trailing text,
  // and the limit catches what a narrower type cannot hold.
  return errno == 0 && end != nullptr && *end == '\0' && number <= limit && (!hex || copy.size() > 2);
}

}  // namespace

// A type outside the table is shown by number, such as REG_0x20. type_from_name does not take that
// form back.
std::string type_name(std::uint32_t type) {
  for (const auto& entry : types) {
    if (entry.type == type) return std::string(entry.name);
  }
  char text[24];
  std::snprintf(text, sizeof text, "REG_0x%X", type);
  return text;
}

std::optional<std::uint32_t> type_from_name(std::string_view name) {
  for (const auto& entry : types) {
    if (entry.name.size() == name.size()) {
      bool equal = true;
      for (std::size_t i = 0; i < name.size() && equal; ++i) {
        // Only the typed name is folded to upper case, since the table's names already are:
        // "reg_sz" finds REG_SZ.
        const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
        equal = c == entry.name[i];
      }
      if (equal) return entry.type;
    }
  }
  return std::nullopt;
}

// Data whose size does not fit its number type leaves the switch and is shown as hex bytes, like
// types without a form of their own.
std::string format_data(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  char text[32];
  switch (type) {
    case winenv::reg_sz:
    case winenv::reg_expand_sz:
      return winenv::registry_data_string(data);
    case winenv::reg_dword:
      if (data.size() != 4) break;
      std::snprintf(text, sizeof text, "0x%x", winenv::registry_data_dword(data));
      return text;
    case winenv::reg_qword: {
      if (data.size() != 8) break;
      unsigned long long number = 0;
      // The lowest byte is stored first, so bytes 01 02 followed by zeros give 0x201.
      for (std::size_t i = 0; i < 8; ++i) number |= static_cast<unsigned long long>(data[i]) << (8 * i);
      std::snprintf(text, sizeof text, "0x%llx", number);
      return text;
    }
    case winenv::reg_multi_sz: {
      std::string joined;
      for (const auto& item : winenv::registry_data_multi_string(data)) {
        // The separator is the two characters '\' and '0', not a null; parse_data splits at the
        // same pair.
        if (!joined.empty()) joined += "\\0";
        joined += item;
      }
      return joined;
    }
    default:
      break;
  }
  return hex_bytes(data);
}

// Fills `data` with the bytes to store. After a failure in the binary branch it may hold the bytes
// read so far, so it is meaningful only when the result is true.
bool parse_data(std::uint32_t type, std::string_view text, std::vector<std::uint8_t>& data, std::string& reason) {
  data.clear();
  switch (type) {
    case winenv::reg_sz:
    case winenv::reg_expand_sz:
      data = winenv::registry_string_data(text);
      return true;
    case winenv::reg_multi_sz: {
      std::vector<std::string> items;
      std::size_t start = 0;
      while (start <= text.size()) {
        const auto end = text.find("\\0", start);
        const auto item = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Empty items are skipped because an empty string marks the end of a multi-string. "a\0b"
        // gives "a" and "b", and so does "a\0\0b".
        if (!item.empty()) items.emplace_back(item);
        if (end == std::string_view::npos) break;
        start = end + 2;
      }
      data = winenv::registry_multi_string_data(items);
      return true;
    }
    case winenv::reg_dword:
    case winenv::reg_dword_big_endian:
    case winenv::reg_qword: {
      const bool wide = type == winenv::reg_qword;
      unsigned long long number = 0;
      // Empty text counts as zero, and the limit depends on the width, so 4294967296 is refused as
      // a DWORD but accepted as a QWORD.
      if (!parse_number(text.empty() ? "0" : text, wide ? ~0ULL : 0xFFFFFFFFULL, number)) {
        reason = std::string("invalid ") + (wide ? "QWORD" : "DWORD") + " data '" + std::string(text) + "'";
        return false;
      }
      const std::size_t size = wide ? 8 : 4;
      // Stores the lowest byte first: 258 is 0x102 and becomes 02 01 00 00. The swaps below turn
      // that into 00 00 01 02 for the big-endian type.
      for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
      if (type == winenv::reg_dword_big_endian) std::swap(data[0], data[3]), std::swap(data[1], data[2]);
      return true;
    }
    default: {
      // An even length also keeps text[i + 1] in range in the loop below.
      if (text.size() % 2 != 0) {
        reason = "binary data '" + std::string(text) + "' needs an even number of hex digits";
        return false;
      }
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) {
          reason = "invalid binary data '" + std::string(text) + "'";
          return false;
        }
        data.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
      return true;
    }
  }
}

}  // namespace winreg

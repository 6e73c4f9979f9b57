// Value types and data as text: the type names, the data column of "query"
// and the data argument of "add".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winreg {

// "REG_SZ" for reg_sz; "REG_0x<hex>" for a type without a name.
std::string type_name(std::uint32_t type);
std::optional<std::uint32_t> type_from_name(std::string_view name);

// The data as "query" shows it: strings as they are, REG_DWORD and REG_QWORD
// as 0x hex, REG_MULTI_SZ joined by the two characters \0, anything else as
// upper-case hex digits.
std::string format_data(std::uint32_t type, const std::vector<std::uint8_t>& data);

// The data bytes for "add /d". False with a reason for data the type cannot
// hold (a DWORD that is not a 32-bit number, odd or non-hex binary digits).
bool parse_data(std::uint32_t type, std::string_view text, std::vector<std::uint8_t>& data, std::string& reason);

}  // namespace winreg

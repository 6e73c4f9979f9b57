// The registration (.reg) text format: a "Windows Registry Editor Version
// 5.00" header (or "REGEDIT4"), then "[KEY]" blocks of "name"=data lines.
// Data is "text", dword:hhhhhhhh, hex:bb,bb or hex(T):bb,bb; a line ending in
// '\' continues on the next; "[-KEY]" deletes a key and "name"=- a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winenv/registry.h"

namespace winreg {

struct reg_file_value {
  std::string name;  // empty for the default value ("@")
  bool remove = false;
  std::uint32_t type = winenv::reg_sz;
  std::vector<std::uint8_t> data;
};

struct reg_file_key {
  std::string name;  // as written between the brackets
  bool remove = false;
  std::vector<reg_file_value> values;
};

// Parses a whole file. On failure `error` names the line and the reason.
// A UTF-16LE file (with its byte-order mark) is read as well: its text and
// its hex(2)/hex(7) strings are narrowed to single bytes.
bool parse_reg_file(std::string_view content, std::vector<reg_file_key>& keys, std::string& error);

// The header line and the blank line after it.
std::string reg_file_header();
// One key's block: a blank line, "[name]" and a line per value.
std::string format_reg_key(const std::string& name, const std::vector<winenv::registry_value>& values);

}  // namespace winreg

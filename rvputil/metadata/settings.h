// The program's settings from UNPATCH.INI and the registry values it names.
#pragma once

#include <string>

namespace rvputil {

struct Settings {
  std::string product_id;  // shown in every dialog
  std::string product_name;
  bool administrator_required = false;
  bool administrator = false;  // the administrator check passed (when required)
  bool delay_write = false;
  bool window_response = false;  // unpatch library functions on a worker thread
  std::string history_key;
  std::string update_version_key;
  std::string current_version;
};

// Reads UNPATCH.INI into settings, logging "===Reading <path> ===" first.
// The first failing check shows its error box (12 or 9) and ends the read
// with false; what was read before it stays in settings.
bool read_settings(const std::string& unpatch_ini, Settings& settings);

// Whether this user may change the machine: the key
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment opens
// with full access.
bool administrator_check();

}  // namespace rvputil

// Steps shared by the operation dialogs.
#include "dialog_support.h"

#include <new>

#include "dialog_templates.h"
#include "history.h"
#include "message_box.h"
#include "path_join.h"
#include "uninstall.h"
#include "version_key.h"
#include "winenv/file_system.h"

namespace rvputil {

// Gives the operation dialogs their common steps, from the identity fields to the checked data
// they work on. Settings come from the INI file into the program object, the version list is built
// on top of them, and each key's sanitized form leads to its backup directory. Failures are
// reported here in message boxes, so a caller only has to stop.
void fill_identity(winenv::window_handle dialog, const Program& program) {
  winenv::UserInterface& ui = winenv::user_interface();
  ui.set_text(dialog, control_product_id, program.settings.product_id);
  ui.set_text(dialog, control_current_version, program.settings.current_version);
  ui.set_text(dialog, control_product_name, program.settings.product_name);
}

bool read_program_settings(Program& program) { return read_settings(program.unpatch_ini, program.settings); }

bool reread_settings(Program& program, VersionList* versions) {
  bool read = read_program_settings(program);
  if (read && versions != nullptr) {
    // Only a negative count is a failure. An empty list passes, and the caller must check for it.
    read = read_version_list(program.unpatch_ini, versions->keys) >= 0;
    if (read) {
      versions->sanitized_keys.clear();
      // The sanitized keys are rebuilt in the same order, so one index fits both vectors.
      for (const auto& key : versions->keys) versions->sanitized_keys.push_back(sanitize_version_key(key));
    }
  }
  if (!read) show_error(text_error_reading, "Unpatch.Ini");
  return read;
}

std::string check_backup_directory(const Program& program, const std::string& sanitized_key) {
  const std::string path = join_path(program.directory, sanitized_key);
  if (!winenv::directory_exists(path)) {
    show_error(text_not_found, path.c_str());
    return {};
  }
  // The invalid value must be ruled out before its bits are read as attributes. Clearing comes
  // before the access check, which asks for write access too.
  if (const std::uint32_t attributes = winenv::get_file_attributes(path);
      attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_readonly) != 0) {
    winenv::set_file_attributes(path, attributes & ~static_cast<std::uint32_t>(winenv::attribute_readonly));
  }
  if (!winenv::check_directory_access(path)) {
    show_error(text_access_denied_for, path.c_str());
    return {};
  }
  return path;
}

bool read_history_text(const Program& program, std::string& text) {
  std::vector<std::string> lines;
  if (!read_history(program.settings.history_key, lines)) return false;
  try {
    // The text is emptied only once the history has been read, so a failed read leaves the
    // caller's text as it was.
    text.clear();
    for (const auto& line : lines) text += line + "\r\n";
  } catch (const std::bad_alloc&) {
    show_error(text_not_enough_memory);
    return false;
  }
  return true;
}

}  // namespace rvputil

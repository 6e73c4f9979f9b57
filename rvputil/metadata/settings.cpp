// Reading UNPATCH.INI: the checks in the order the messages report them.
#include "settings.h"

#include <optional>

#include "message_box.h"
#include "profile_values.h"
#include "registry_locations.h"
#include "run_log.h"
#include "winenv/environment.h"
#include "winenv/profile.h"

namespace rvputil {
namespace {

// One row of a check table. The pointer to member lets a single loop both check a value and store
// it in the matching Settings field.
struct bounded_key {
  const char* section;
  const char* key;
  std::size_t limit;
  std::string Settings::*target;  // null: checked only
};

// YES or NO in any case; no value otherwise.
std::optional<bool> yes_or_no(const std::string& unpatch_ini, const char* section, const char* key) {
  // A missing key reads as empty text, so it ends as no value just like "maybe" does.
  const std::string value = read_text(unpatch_ini, section, key);
  if (same_text_nocase(value, "YES")) return true;
  if (same_text_nocase(value, "NO")) return false;
  return std::nullopt;
}

// Returns false so that a failing check can show its box and leave read_settings in one statement.
bool fail_not_valid(const char* name, const std::string& unpatch_ini) {
  show_error(text_not_valid, name, unpatch_ini.c_str());
  return false;
}

}  // namespace

bool read_settings(const std::string& unpatch_ini, Settings& settings) {
  log_text("\r\n===Reading %s ===\r\n", unpatch_ini.c_str());
  // Tested before any value is read, so that an absent path or a directory is reported as not
  // found rather than as a bad ROOTDIRVERSION.
  if (!is_existing_file(unpatch_ini)) {
    show_error(text_not_found, unpatch_ini.c_str());
    return false;
  }
  const bounded_key identity[] = {
      {"!Common", "ROOTDIRVERSION", 3, nullptr},
      {"!Common", "UNPATCHVERSION", 11, nullptr},
      {"!Product", "Productid", 23, &Settings::product_id},
      {"!Product", "Productname", 255, &Settings::product_name},
  };
  for (const bounded_key& entry : identity) {
    const auto value = read_bounded(unpatch_ini, entry.section, entry.key, entry.limit);
    if (!value) return fail_not_valid(entry.key, unpatch_ini);
    if (entry.target != nullptr) settings.*entry.target = *value;
  }

  const auto administrator = yes_or_no(unpatch_ini, "!Unpatch", "Administrator");
  if (!administrator) return fail_not_valid("Administrator", unpatch_ini);
  settings.administrator_required = *administrator;
  // When rights are not required this is true without touching the registry, so false means
  // required and refused. A refusal does not end the read; the caller must look at the flag.
  settings.administrator = !*administrator || administrator_check();

  const auto delay_write = yes_or_no(unpatch_ini, "!Unpatch", "Delaywrite");
  // The box spells the name differently from the key, and the tests compare that text exactly.
  if (!delay_write) return fail_not_valid("DelayWrite", unpatch_ini);
  settings.delay_write = *delay_write;

  // Unlike the two settings above, a missing or odd value is no error here and simply means off.
  settings.window_response = same_text_nocase(read_text(unpatch_ini, "!Unpatch", "WINDOWRESPONSE"), "YES");
  // The environment overrides the file only with YES or NO: with YES in the file, "maybe" or an
  // empty variable leaves it on.
  if (const auto variable = winenv::get_environment_variable("WINDOWRESPONSE")) {
    if (same_text_nocase(*variable, "YES")) settings.window_response = true;
    if (same_text_nocase(*variable, "NO")) settings.window_response = false;
  }

  const auto history_key = read_bounded(unpatch_ini, "!Registry", "HISTORYKEY", 167);
  if (!history_key) return fail_not_valid("HISTORYKEY", unpatch_ini);
  settings.history_key = *history_key;
  if (!history_key_opens(settings.history_key, false)) {
    show_error(text_not_found, settings.history_key.c_str());
    return false;
  }

  const auto update_version_key = read_bounded(unpatch_ini, "!Registry", "UpdateVersionKey", 167);
  if (!update_version_key) return fail_not_valid("UpdateversionKey", unpatch_ini);
  settings.update_version_key = *update_version_key;
  std::string current_version;
  // A value of the wrong type or over 11 characters, and a key text without ':', also end here and
  // are shown as not found.
  if (read_current_version(settings.update_version_key, current_version) != 0) {
    show_error(text_not_found, settings.update_version_key.c_str());
    return false;
  }
  settings.current_version = current_version;

  // Four bytes are enough because only the returned count matters: zero means that the section is
  // missing or empty. The text itself is dropped.
  char first[4];
  if (winenv::get_private_profile_section("!VERSION", first, sizeof first, unpatch_ini) == 0)
    return fail_not_valid("Version", unpatch_ini);
  return true;
}

bool administrator_check() {
  // Any failed open counts as no rights, including the case where the key does not exist.
  winenv::RegistryKey key;
  return winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine),
                              "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                              winenv::key_all_access, key) == winenv::error_success;
}

}  // namespace rvputil

// The bookkeeping of an uninstalled version, and finishing it after a stop.
#include "uninstall_record.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "file_operations.h"
#include "history.h"
#include "path_join.h"
#include "registry_locations.h"
#include "run_log.h"
#include "version_key.h"
#include "winenv/file_system.h"
#include "winenv/find.h"
#include "winenv/profile.h"

namespace rvputil {
namespace {

constexpr const char* moved_suffix = ".~uninstalled";
constexpr const char* note_name = "UNINSTALL.RVP";
constexpr const char* note_section = "!uninstalled";

// What is to be recorded, as the note keeps it.
struct Pending {
  UninstalledVersion version;
  std::string date;                 // "yyyy/mm/dd" of the history line
  std::uint32_t history_count = 0;  // PatchCount before the line
};

std::string day_of(const winenv::local_time& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
  return text;
}

bool write_note(FileOperations& operations, const std::string& note, const Pending& pending) {
  const std::string count = std::to_string(pending.history_count);
  const std::pair<const char*, const std::string*> values[] = {
      {"key", &pending.version.key},
      {"patchversion", &pending.version.patch_version},
      {"previousversion", &pending.version.previous_version},
      {"date", &pending.date},
      {"historycount", &count},
  };
  for (const auto& [name, value] : values) {
    operations.checkpoint();
    if (!winenv::write_private_profile_string(note_section, name, value->c_str(), note)) return false;
  }
  return true;
}

bool read_note(const std::string& note, const std::string& sanitized_key, Pending& pending) {
  const auto value = [&](const char* name) { return winenv::read_profile_value(note_section, name, note); };
  const auto key = value("key");
  const auto patch_version = value("patchversion");
  const auto previous_version = value("previousversion");
  const auto date = value("date");
  const auto count = value("historycount");
  if (!key || !patch_version || !previous_version || !date || !count || count->empty()) return false;
  char* end = nullptr;
  const unsigned long number = std::strtoul(count->c_str(), &end, 10);
  if (*end != '\0') return false;
  pending.version = {*key, sanitized_key, *patch_version, *previous_version};
  pending.date = *date;
  pending.history_count = static_cast<std::uint32_t>(number);
  return true;
}

// UNPATCH.INI, the history line and the current version. Each write is
// skipped when already done, so this may run any number of times.
void write_records(FileOperations& operations, const std::string& program_dir, const Settings& settings,
                   const Pending& pending) {
  operations.checkpoint();
  write_version_state(join_path(program_dir, "UNPATCH.INI"), pending.version.key, state_unpatched);
  const std::uint32_t number = pending.history_count + 1;
  if (history_count(settings.history_key) < number) {
    const std::string line = "-" + pending.version.patch_version + " " + pending.date;
    operations.checkpoint();
    write_history_line(settings.history_key, number, line);
    operations.checkpoint();
    write_history_count(settings.history_key, number);
  }
  // Another value than the removed version's means a later run has moved
  // on: it is not set back.
  std::string current;
  if (read_current_version(settings.update_version_key, current) == 0 && current == pending.version.patch_version) {
    operations.checkpoint();
    write_current_version(settings.update_version_key, pending.version.previous_version);
  }
}

// The note goes first: a moved directory without it has nothing left to
// record, only its deletion.
void delete_moved(FileOperations& operations, const std::string& moved) {
  operations.delete_file(join_path(moved, note_name));
  operations.delete_tree(moved);
}

void log_unpatched(const std::string& sanitized_key) {
  log_text("\r\nProduct successfully unpatched to version %s\r\n", ("-" + version_display_name(sanitized_key)).c_str());
}

}  // namespace

void record_uninstall(FileOperations& operations, const std::string& program_dir, const Settings& settings,
                      const UninstalledVersion& version, const winenv::local_time& date) {
  const Pending pending{version, day_of(date), history_count(settings.history_key)};
  const std::string directory = program_dir + version.sanitized_key;
  const std::string moved = directory + moved_suffix;
  if (write_note(operations, join_path(directory, note_name), pending) &&
      operations.attributes(moved) == winenv::invalid_file_attributes && operations.rename(directory, moved)) {
    write_records(operations, program_dir, settings, pending);
    delete_moved(operations, moved);
  } else {
    // The directory cannot be moved aside: recorded as before, the
    // deletion first.
    operations.delete_tree(directory);
    write_records(operations, program_dir, settings, pending);
  }
  log_unpatched(version.sanitized_key);
}

bool finish_interrupted_uninstalls(FileOperations& operations, const std::string& program_dir,
                                   const Settings& settings) {
  std::vector<std::string> names;
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(join_path(program_dir, "*"), entry);
  if (listing) {
    do {
      if ((entry.attributes & winenv::attribute_directory) == 0 || entry.name == "." || entry.name == "..") continue;
      if (entry.name.ends_with(moved_suffix)) {
        names.push_back(entry.name);
      } else {
        // A note written by a run stopped before it moved the directory:
        // that version was not uninstalled.
        winenv::delete_file(join_path(program_dir + entry.name, note_name));
      }
    } while (winenv::find_next_file(listing, entry));
  }
  bool recorded = false;
  for (const std::string& name : names) {
    const std::string moved = program_dir + name;
    const std::string sanitized_key = name.substr(0, name.size() - std::string_view(moved_suffix).size());
    const std::string note = join_path(moved, note_name);
    Pending pending;
    if (winenv::get_file_attributes(note) == winenv::invalid_file_attributes) {
      log_text("Removing %s, left by a stopped uninstall\r\n", moved.c_str());
      delete_moved(operations, moved);
      continue;
    }
    if (!read_note(note, sanitized_key, pending)) {
      log_text("%s cannot be read; %s is left as it is\r\n", note.c_str(), moved.c_str());
      continue;
    }
    log_text("Finishing the uninstall of version %s that a stopped run left\r\n", pending.version.key.c_str());
    write_records(operations, program_dir, settings, pending);
    delete_moved(operations, moved);
    log_unpatched(sanitized_key);
    recorded = true;
  }
  return recorded;
}

}  // namespace rvputil

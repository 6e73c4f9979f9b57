// Restart-time operations in the registry value the system uses for them.
#include "winenv/pending_moves.h"

#include <chrono>
#include <thread>

#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/lock.h"
#include "winenv/path.h"
#include "winenv/registry.h"

namespace winenv {
namespace {

constexpr std::string_view session_manager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::string_view value_name = "PendingFileRenameOperations";
constexpr std::string_view nt_prefix = "\\??\\";

// The strings of the value: NUL-ended each, one more NUL at the end; empty
// strings inside are deletions' targets, so the list is not cut at them.
std::vector<std::string> split_value(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> items;
  std::size_t end = data.size();
  if (end > 0 && data[end - 1] == 0) --end;
  std::string current;
  for (std::size_t i = 0; i < end; ++i) {
    if (data[i] == 0) {
      items.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) items.push_back(std::move(current));
  if (items.size() % 2 != 0) items.emplace_back();
  return items;
}

// Held while the value is read, changed and written back: the registry
// makes each write one transaction, but two processes adding at once would
// otherwise each write back what they read and one addition would be lost.
// Where the lock file cannot be made (a machine folder this user may not
// write), the registry write fails as well, so going on without it is safe.
// A file locked by another process does not open for writing here (it is in
// use), so the open is retried while the holder finishes.
class ValueLock {
 public:
  ValueLock() {
    const std::string name = to_windows_path(machine_root() + "/pending_moves.lock");
    for (int attempt = 0; attempt < 3000; ++attempt) {
      file_ = open_file(name, generic_read | generic_write, share_read | share_write, disposition::open_always);
      if (file_ || last_error() != error_sharing_violation) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (file_) lock_file(file_, 0, 1, lock_exclusive);
  }

 private:
  File file_;
};

std::uint32_t open_session_manager(std::uint32_t access, RegistryKey& key) {
  return reg_create_key(RegistryKey::root(hive::local_machine), session_manager, access, key);
}

bool read_items(std::vector<std::string>& items) {
  RegistryKey key;
  std::uint32_t error = reg_open_key(RegistryKey::root(hive::local_machine), session_manager, key_query_value, key);
  registry_value value;
  if (error == error_success) error = reg_get_value(key, value_name, value);
  if (error == error_file_not_found) {
    items.clear();
    return true;
  }
  if (error != error_success) return false;
  items = split_value(value.data);
  return true;
}

bool write_items(const std::vector<std::string>& items) {
  RegistryKey key;
  std::uint32_t error = open_session_manager(key_set_value, key);
  if (error != error_success) return false;
  if (items.empty()) {
    error = reg_delete_value(key, value_name);
    return error == error_success || error == error_file_not_found;
  }
  const auto data = registry_multi_string_data(items);
  return reg_set_value(key, value_name, reg_multi_sz, data.data(), data.size()) == error_success;
}

std::string strip_prefix(std::string_view text) {
  if (text.starts_with(nt_prefix)) text.remove_prefix(nt_prefix.size());
  return std::string(text);
}

pending_move decode(const std::string& source, const std::string& target) {
  pending_move move;
  move.source = strip_prefix(source);
  std::string_view to = target;
  if (to.starts_with('!')) {
    move.replace_existing = true;
    to.remove_prefix(1);
  }
  move.target = strip_prefix(to);
  return move;
}

bool carry_out(const pending_move& move, std::uint32_t& error) {
  const bool source_there = path_exists(move.source);
  if (!source_there && (move.target.empty() || path_exists(move.target))) return true;  // done before
  bool ok = false;
  if (move.target.empty()) {
    ok = directory_exists(move.source) ? remove_directory(move.source) : delete_file(move.source);
  } else {
    const std::uint32_t replace = move.replace_existing ? std::uint32_t{move_replace_existing} : 0u;
    ok = move_file(move.source, move.target, replace | move_copy_allowed);
  }
  error = ok ? 0 : last_error();
  return ok;
}

}  // namespace

bool schedule_pending_move(std::string_view source, std::string_view target, bool replace_existing) {
  std::string full_source;
  std::string full_target;
  if (!get_full_path_name(source, full_source)) return false;
  if (!target.empty() && !get_full_path_name(target, full_target)) return false;
  const ValueLock lock;
  std::vector<std::string> items;
  if (!read_items(items)) return false;
  items.push_back(std::string(nt_prefix) + full_source);
  items.push_back(full_target.empty() ? std::string()
                                      : (replace_existing ? "!" : "") + std::string(nt_prefix) + full_target);
  return write_items(items);
}

bool read_pending_moves(std::vector<pending_move>& moves) {
  std::vector<std::string> items;
  if (!read_items(items)) return false;
  moves.clear();
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) moves.push_back(decode(items[i], items[i + 1]));
  return true;
}

bool cancel_pending_moves(const std::vector<pending_move>& moves) {
  const ValueLock lock;
  std::vector<std::string> items;
  if (!read_items(items)) return false;
  bool changed = false;
  for (const pending_move& cancelled : moves) {
    for (std::size_t index = 0; index + 1 < items.size(); index += 2) {
      const pending_move move = decode(items[index], items[index + 1]);
      if (move.source != cancelled.source || move.target != cancelled.target ||
          move.replace_existing != cancelled.replace_existing) {
        continue;
      }
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(index),
                  items.begin() + static_cast<std::ptrdiff_t>(index + 2));
      changed = true;
      break;
    }
  }
  return !changed || write_items(items);
}

bool apply_pending_moves(std::vector<pending_outcome>& outcomes) {
  outcomes.clear();
  const ValueLock lock;
  std::vector<std::string> items;
  if (!read_items(items)) return false;
  // Failed operations stay at the front; index walks the ones not tried yet.
  std::size_t index = 0;
  while (index + 1 < items.size()) {
    pending_outcome outcome;
    outcome.move = decode(items[index], items[index + 1]);
    outcome.done = carry_out(outcome.move, outcome.error);
    if (outcome.done) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(index),
                  items.begin() + static_cast<std::ptrdiff_t>(index + 2));
      if (!write_items(items)) return false;
    } else {
      index += 2;
    }
    outcomes.push_back(std::move(outcome));
  }
  return true;
}

}  // namespace winenv

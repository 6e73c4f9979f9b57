// Version keys: shape checks, the timestamp order and the backup folder name.
#include "version_key.h"

#include <strings.h>

#include <new>
#include <utility>

#include "message_box.h"
#include "winenv/profile.h"

namespace rvputil {
namespace {

constexpr std::uint32_t version_section_size = 32767;

bool same_text(std::string_view a, const char* b) {
  return a.size() == std::char_traits<char>::length(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

// "key=state" of the right lengths and shape; state is returned.
bool valid_entry(std::string_view entry, std::string_view& key, std::string_view& state) {
  const auto equals = entry.find('=');
  if (entry.size() < 15 || entry.size() > 38 || equals == std::string_view::npos) return false;
  key = entry.substr(0, equals);
  state = entry.substr(equals + 1);
  if (key.size() >= 28 || key.size() < 16) return false;
  if (key[key.size() - 16] != '_' || key[key.size() - 7] != '_') return false;
  return same_text(state, state_patched) || same_text(state, state_removed) || same_text(state, state_unpatched);
}

}  // namespace

std::string sanitize_version_key(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (std::string_view("\\/:,;*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::string version_display_name(std::string_view key) {
  return std::string(key.substr(0, key.size() >= 16 ? key.size() - 16 : 0));
}

std::string version_timestamp(std::string_view key) {
  std::string reversed;
  for (std::size_t at = key.size(); at-- > 0 && reversed.size() < 14;) {
    if (key[at] != '_') reversed += key[at];
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

int read_version_list(const std::string& unpatch_ini, std::vector<std::string>& keys) {
  keys.clear();
  try {
    // Two bytes more than the section may take, so that a section cut off
    // at the limit shows as one: its entries would otherwise be read as if
    // the last one cut short were whole, and the ones after it lost.
    std::string section(version_section_size + 2, '\0');
    const std::uint32_t length =
        winenv::get_private_profile_section("!version", section.data(), version_section_size + 2, unpatch_ini);
    if (length == 0) return -1;
    if (length >= version_section_size) {
      show_error(text_section_too_long, "!VERSION", unpatch_ini.c_str());
      return -1;
    }
    section.resize(length);
    for (std::size_t at = 0; at < section.size();) {
      const std::size_t end = section.find('\0', at);
      const std::string_view entry = std::string_view(section).substr(at, end - at);
      at = end == std::string::npos ? section.size() : end + 1;
      std::string_view key;
      std::string_view state;
      const bool valid = valid_entry(entry, key, state);
      if (!valid || (same_text(state, state_patched) && keys.size() == max_versions)) {
        show_error(text_not_valid, std::string(entry).c_str(), unpatch_ini.c_str());
        keys.clear();
        return -1;
      }
      if (same_text(state, state_patched)) keys.emplace_back(key);
    }
    // An exchange sort: each position takes the smallest of the keys after it.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      for (std::size_t j = i + 1; j < keys.size(); ++j) {
        if (!(version_timestamp(keys[i]) < version_timestamp(keys[j]))) std::swap(keys[i], keys[j]);
      }
    }
    return static_cast<int>(keys.size());
  } catch (const std::bad_alloc&) {
    show_error(text_not_enough_memory);
    keys.clear();
    return -1;
  }
}

bool write_version_state(const std::string& unpatch_ini, std::string_view key, std::string_view state) {
  if (unpatch_ini.empty() || key.empty() || state.empty()) return false;
  return winenv::write_private_profile_string("!VERSION", std::string(key).c_str(), std::string(state).c_str(),
                                              unpatch_ini);
}

}  // namespace rvputil

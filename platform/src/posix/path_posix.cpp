// The drive map and the host side of path handling.
#include <dirent.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>

#include <array>
#include <cctype>
#include <cerrno>

#include "../internal/windows_path.h"
#include "host.h"
#include "winenv/error.h"
#include "winenv/path.h"

namespace winenv {
namespace {

// "/a/./b//../c" -> "/a/c"; relative paths are made absolute first.
std::string normalise_host_path(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty() || absolute.front() != '/') absolute = posix::host_current_directory() + "/" + absolute;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes the end of the string, where find gives npos and the last part is taken.
  // For "/a//b" the empty pieces before "a" and between the two slashes are skipped, which leaves
  // "a" and "b".
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    if (end > start) parts.emplace_back(absolute.substr(start, end - start));
    start = end + 1;
  }
  detail::normalise_parts(parts);
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  // When ".." has cancelled every part, as in "/a/..", the result is "/" and not an empty string,
  // so a result starts with a slash in every case.
  return out.empty() ? "/" : out;
}

// realpath follows symbolic links but needs the path to exist. A path that does not exist is only
// tidied as text, so a drive whose folder is missing still gets a usable name.
std::string canonical_or_lexical(const std::string& path) {
  std::array<char, PATH_MAX> buffer{};
  if (::realpath(path.c_str(), buffer.data()) != nullptr) return buffer.data();
  return normalise_host_path(path);
}

// Compares whole folder names: "/srv/data" covers "/srv/data" and "/srv/data/x" but not
// "/srv/database". The root is handled first because its own slash is the separator, so the check
// of the next character would fail for "/x".
bool has_prefix_folder(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The host folders of the drives by letter (index 0 is A:): the links in
// $WINENV_ROOT/drives, then the defaults for C: and Z:. Read once per call
// so that a changed drive map is seen at once.
std::array<std::optional<std::string>, 26> drive_map() {
  std::array<std::optional<std::string>, 26> map;
  const std::string root = machine_root();
  const std::string folder = root + "/drives";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      // This also drops "." and "..". "C:" and "c:" share one index, so if both exist the entry
      // read last wins.
      if (name.size() != 2 || name[1] != ':' || std::isalpha(static_cast<unsigned char>(name[0])) == 0) continue;
      const auto index = static_cast<std::size_t>(std::tolower(static_cast<unsigned char>(name[0])) - 'a');
      map[index] = canonical_or_lexical(folder + "/" + std::string(name));
    }
    ::closedir(dir);
  }
  // A default only fills a letter that has no link. It is stored as plain text with its links
  // unresolved, which is why to_windows_path resolves each root again before comparing.
  if (!map['c' - 'a']) map['c' - 'a'] = root + "/drive_c";
  if (!map['z' - 'a']) map['z' - 'a'] = std::string("/");
  return map;
}

}  // namespace

// An empty variable counts as unset. A relative value is taken from the current directory, so its
// meaning moves with set_current_directory.
std::string machine_root() {
  const char* value = std::getenv("WINENV_ROOT");
  std::string root = (value != nullptr && *value != '\0') ? value : "/var/lib/winenv";
  return normalise_host_path(root);
}

// Gives nothing for a character that is not a letter and for a letter without a mapping, and sets
// no error; to_host_path adds one.
std::optional<std::string> drive_root(char letter) {
  if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return std::nullopt;
  return drive_map()[static_cast<std::size_t>(std::tolower(static_cast<unsigned char>(letter)) - 'a')];
}

bool get_full_path_name(std::string_view path, std::string& full_path) {
  detail::parsed_path parsed;
  if (!detail::parse_windows_path(path, parsed)) {
    set_last_error(error_bad_pathname);
    return false;
  }
  // With C:\a current, "x" becomes C:\a\x and "\x" becomes C:\x. No current directory is kept per
  // drive, so "D:x" becomes D:\x.
  if (parsed.drive == 0 || !parsed.rooted) {
    std::string cwd;
    detail::parsed_path base;
    if (get_current_directory(cwd) && detail::parse_windows_path(cwd, base)) {
      const bool same_drive = parsed.drive == 0 || parsed.drive == base.drive;
      if (parsed.drive == 0) parsed.drive = base.drive;
      if (!parsed.rooted && same_drive) {
        base.parts.insert(base.parts.end(), parsed.parts.begin(), parsed.parts.end());
        parsed.parts = std::move(base.parts);
      }
    }
    parsed.rooted = true;
  }
  detail::normalise_parts(parsed.parts);
  full_path = detail::format_windows_path(parsed);
  return true;
}

// Makes the path absolute first, then hangs its parts below the drive's folder: with the default
// map and root, C:\a\b becomes /var/lib/winenv/drive_c/a/b. On failure the last error is set and
// host_path is unchanged.
bool to_host_path(std::string_view windows_path, std::string& host_path) {
  std::string full;
  if (!get_full_path_name(windows_path, full)) return false;
  detail::parsed_path parsed;
  detail::parse_windows_path(full, parsed);
  std::string root = "/";
  if (parsed.drive != 0) {
    const auto mapped = drive_root(parsed.drive);
    if (!mapped) {
      set_last_error(error_path_not_found);
      return false;
    }
    root = *mapped;
  }
  host_path = root;
  for (const auto& part : parsed.parts) {
    // A drive whose folder is "/", as Z: is by default, already ends in a slash, and a second one
    // must not follow.
    if (host_path.back() != '/') host_path += '/';
    host_path += part;
  }
  if (parsed.trailing_separator && !parsed.parts.empty()) host_path += '/';
  return true;
}

// The longest matching drive folder wins. By default everything lies under Z:, yet
// /var/lib/winenv/drive_c/windows becomes C:\windows because C: has the longer folder. Of two
// drives with the same folder, the earlier letter is used.
std::string to_windows_path(std::string_view host_path) {
  const std::string path = normalise_host_path(host_path);
  const auto map = drive_map();
  std::size_t best = map.size();
  std::string best_root;
  for (std::size_t index = 0; index < map.size(); ++index) {
    if (!map[index]) continue;
    const std::string folder = canonical_or_lexical(*map[index]);
    if (!has_prefix_folder(path, folder)) continue;
    if (best == map.size() || folder.size() > best_root.size()) {
      best = index;
      best_root = folder;
    }
  }
  std::string text;
  std::string rest = path;
  if (best != map.size()) {
    text += static_cast<char>('A' + best);
    text += ':';
    // The rest has to keep its leading slash, so a root of "/" is not cut off.
    rest = best_root == "/" ? path : path.substr(best_root.size());
  }
  if (rest.empty()) rest = "/";
  for (char c : rest) text += c == '/' ? '\\' : c;
  return text;
}

std::string module_file_name() {
  const std::string host = posix::host_executable_path();
  return host.empty() ? std::string() : to_windows_path(host);
}

bool get_current_directory(std::string& directory) {
  const std::string host = posix::host_current_directory();
  if (host.empty()) {
    set_last_error_from_errno();
    return false;
  }
  directory = to_windows_path(host);
  return true;
}

// The change applies to the whole process, including its other threads, and to how later relative
// paths are read.
bool set_current_directory(std::string_view windows_path) {
  std::string host;
  if (!to_host_path(windows_path, host)) return false;
  if (::chdir(host.c_str()) != 0) {
    set_last_error(errno == ENOENT ? error_file_not_found : error_from_errno(errno));
    return false;
  }
  return true;
}

std::string windows_directory() { return "C:\\windows"; }

std::string system_directory() { return "C:\\windows\\system32"; }

std::string temp_path() {
  std::string folder;
  for (const char* name : {"TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      folder = value;
      break;
    }
  }
  if (folder.empty()) {
    const char* host = std::getenv("TMPDIR");
    folder = (host != nullptr && *host != '\0') ? host : "/tmp";
  }
  // The variables may hold a path in either style; a leading slash marks a host path. The result
  // ends in a separator, so callers can append a file name directly.
  if (folder.front() == '/') folder = to_windows_path(folder);
  if (!ends_with_path_separator(folder)) folder += '\\';
  return folder;
}

}  // namespace winenv

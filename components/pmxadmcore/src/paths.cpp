/*
 * Configured paths are joined to the root first and mapped to host form second, so the drive map
 * is asked about the joined path.
 */
#include "paths.h"

#include "winenv/path.h"

namespace pmxadm {

bool is_absolute_path(const std::string& path) {
  if (!path.empty() && winenv::is_path_separator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':';
}

std::string server_relative(const std::string& root, const std::string& path) {
  // With an empty root a relative path stays as it is; joining would turn "logs" into "/logs".
  if (is_absolute_path(path) || root.empty()) return path;
  if (winenv::is_path_separator(root.back())) return root + path;
  return root + "/" + path;
}

bool host_path_of(const std::string& root, const std::string& path, std::string& host) {
  if (!winenv::to_host_path(server_relative(root, path), host)) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return true;
}

}  // namespace pmxadm

#include "server_ops.h"

#include <strings.h>

#include <algorithm>
#include <new>
#include <vector>

#include "server_dir.h"
#include "server_names.h"
#include "server_tree.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/registry.h"

namespace web {
namespace {

// What this run of Add made, so that a failure takes exactly that back.
struct add_progress {
  bool directory = false;
  bool conf_dir = false;
  bool logs_dir = false;
};

int list_server(const server_paths& paths) {
  const auto one = winenv::registry_dword_data(1);
  const int result = registry_set_value(server_list_key, paths.service.c_str(), winenv::reg_dword, one.data(),
                                        static_cast<std::uint32_t>(one.size()));
  if (result == 0) return server_ok;
  return result == -2 ? server_out_of_memory : server_registry_failed;
}

bool is_directory(const std::string& path) {
  const std::uint32_t attributes = winenv::get_file_attributes(path);
  return attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_directory) != 0;
}

// Creates a directory unless it is one already: ok (created says which) or 2.
int make_directory(const std::string& path, bool& created) {
  if (winenv::create_directory(path)) {
    created = true;
    return server_ok;
  }
  const std::uint32_t code = winenv::last_error();
  if (code == winenv::error_already_exists && is_directory(path)) return server_ok;
  report_cannot_code("create", path, "mkdir", code);
  return server_file_failed;
}

int make_files(const server_paths& paths, add_progress& made) {
  int result = make_directory(paths.directory, made.directory);
  if (result == server_ok) result = make_directory(paths.conf_dir, made.conf_dir);
  if (result == server_ok) result = make_directory(paths.logs_dir, made.logs_dir);
  if (result == server_ok) result = generate_configuration(paths);
  return result;
}

void undo_add(const server_paths& paths, const add_progress& made) {
  service_delete(paths);
  registry_delete_value(server_list_key, paths.service.c_str());
  if (made.logs_dir) remove_directory_itself(paths.logs_dir);
  if (made.conf_dir) remove_directory_itself(paths.conf_dir);
  if (made.directory) remove_directory_itself(paths.directory);
}

bool start_arguments_match(const server_paths& paths, const std::vector<std::uint8_t>& data, int size) {
  const std::string expected = start_arguments_text(paths);
  if (static_cast<std::size_t>(size) != paths.root.size() + paths.conf_file.size() + 9) return false;
  return ::strncasecmp(reinterpret_cast<const char*>(data.data()), expected.c_str(), expected.size()) == 0;
}

bool is_regular_file(const std::string& path) {
  const std::uint32_t attributes = winenv::get_file_attributes(path);
  return attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_directory) == 0;
}

// The folders below R/servers that belong to the service `service`: their
// names without whitespace equal it but for case.
std::vector<std::string> folders_of_service(const std::string& servers, const std::string& service) {
  std::vector<std::string> found;
  pmx_dir* listing = pmx_opendir(servers.c_str());
  if (listing == nullptr) return found;
  while (pmx_dirent* entry = pmx_readdir(listing)) {
    if (::strcasecmp(conf_strip_space(entry->d_name).c_str(), service.c_str()) == 0) {
      found.emplace_back(entry->d_name);
    }
  }
  pmx_closedir(listing);
  std::sort(found.begin(), found.end());  // named in a stable order
  return found;
}

// Finds the server's folder as the service and the server list entry are
// found: by the name without whitespace, in any case (folder names compare
// case-sensitively here, service and registry names do not). The folder of
// the name as given wins; without one, the single folder whose service this
// is. Several such folders: 2, reported, before anything is changed.
int find_server_folder(server_paths& paths) {
  if (winenv::is_symbolic_link(paths.directory) || winenv::path_exists(paths.directory)) return server_ok;
  const std::vector<std::string> found = folders_of_service(paths.root + "/servers", paths.service);
  if (found.size() > 1) {
    std::string names;
    for (const auto& name : found) names += (names.empty() ? "" : ", ") + name;
    report_cannot("delete", paths.directory, "find", "more than one folder carries this server's name: " + names);
    return server_file_failed;
  }
  if (found.size() == 1) {
    const server_paths folder = make_server_paths(paths.root, found.front());
    paths.directory = folder.directory;
    paths.conf_dir = folder.conf_dir;
    paths.logs_dir = folder.logs_dir;
    paths.conf_file = folder.conf_file;
  }
  return server_ok;
}

}  // namespace

int server_add(const server_paths& paths, start_arguments_store store) {
  const int added = service_add(paths, store);
  if (added != server_ok) {
    // The service exists when only its start arguments failed: it goes too,
    // so that nothing of this run stays behind.
    if (added != server_service_failed) service_delete(paths);
    return added;
  }
  if (const int listed = list_server(paths); listed != server_ok) {
    service_delete(paths);
    return listed;
  }
  add_progress made;
  int result = server_ok;
  try {
    result = make_files(paths, made);
  } catch (const std::bad_alloc&) {
    report_malloc_failed();
    result = server_out_of_memory;
  }
  if (result != server_ok) undo_add(paths, made);
  return result;
}

int server_check(const server_paths& paths) {
  std::vector<std::uint8_t> data;
  const int size = registry_get_value(start_arguments_key(paths), "ConfigArgs", data);
  if (size == -1) return server_incomplete;
  if (size == -2) return server_out_of_memory;
  if (size < 0) return server_registry_failed;
  if (!start_arguments_match(paths, data, size)) return server_incomplete;
  const bool complete = is_directory(paths.directory) && is_directory(paths.conf_dir) && is_directory(paths.logs_dir) &&
                        is_regular_file(paths.conf_file);
  return complete ? server_ok : server_incomplete;
}

int server_delete(const server_paths& named) {
  server_paths paths = named;
  if (const int found = find_server_folder(paths); found != server_ok) return found;
  int result = service_delete(paths);
  const int unlisted = registry_delete_value(server_list_key, paths.service.c_str());
  if (unlisted < -1 && result == server_ok) result = server_registry_failed;
  const int removed = remove_tree(paths.directory);
  return result == server_ok ? removed : result;
}

}  // namespace web

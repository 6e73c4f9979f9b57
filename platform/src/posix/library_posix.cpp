/*
 * Loads shared libraries through dlopen and hands each out as a Library that owns its handle and
 * closes it on destruction. load_library decides which file to try, and open_host loads it and
 * turns a failure into a last error. The loader's message is kept per thread for
 * last_library_error_text, and a later success does not clear it.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host.h"
#include "winenv/error.h"
#include "winenv/library.h"
#include "winenv/path.h"

namespace winenv {
namespace {

thread_local std::string t_library_error;

bool is_file(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of the running program, host form, with a trailing '/'.
std::string program_folder() {
  const std::string path = posix::host_executable_path();
  return path.substr(0, path.find_last_of('/') + 1);
}

Library open_host(const std::string& host, bool known_to_exist) {
  ::dlerror();
  // RTLD_NOW resolves function symbols at once, so a missing one fails the load and not a later
  // call.
  void* handle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return Library(handle);
  const char* text = ::dlerror();
  t_library_error = text != nullptr ? text : "";
  // dlopen reports failures only as text, so a damaged or foreign file has to be recognised by the
  // message's wording.
  const bool bad_format = t_library_error.find("invalid ELF header") != std::string::npos ||
                          t_library_error.find("wrong ELF class") != std::string::npos ||
                          t_library_error.find("file too short") != std::string::npos;
  set_last_error(known_to_exist && bad_format ? error_bad_exe_format : error_mod_not_found);
  return {};
}

}  // namespace

Library::~Library() { free(); }

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    free();
    // Emptying the other object keeps two owners from closing the same handle.
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool Library::free() {
  if (handle_ == nullptr) return false;
  ::dlclose(handle_);
  handle_ = nullptr;
  return true;
}

Library load_library(std::string_view name) {
  const bool has_separator = find_path_separator(name) != std::string_view::npos;
  if (has_separator) {
    std::string host;
    if (!to_host_path(name, host)) {
      set_last_error(error_mod_not_found);
      return {};
    }
    if (!is_file(host)) {
      t_library_error = "no such file: " + host;
      set_last_error(error_mod_not_found);
      return {};
    }
    return open_host(host, true);
  }
  // A bare name is tried beside the program first, then left to dlopen's own search.
  const std::string beside = program_folder() + std::string(name);
  if (is_file(beside)) return open_host(beside, true);
  return open_host(std::string(name), false);
}

void* get_proc_address(const Library& library, const char* symbol) {
  if (!library.valid()) {
    set_last_error(error_invalid_handle);
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(library.native(), symbol);
  if (address == nullptr) set_last_error(error_proc_not_found);
  return address;
}

std::string last_library_error_text() { return t_library_error; }

}  // namespace winenv

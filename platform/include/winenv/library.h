// Dynamic libraries: load by path or bare name, look up symbols, free.
//
// A name with a separator is a path (Windows or host form). A bare name is
// looked for in the running program's folder first, then along the host's
// library search path. Loading fails with error_mod_not_found when no file is
// found or a library it needs is missing, error_bad_exe_format when the file
// is not a library for this system; a missing symbol gives
// error_proc_not_found.
#pragma once

#include <string>
#include <string_view>

namespace winenv {

class Library {
 public:
  Library() = default;
  explicit Library(void* handle) : handle_(handle) {}
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool valid() const { return handle_ != nullptr; }
  explicit operator bool() const { return valid(); }
  void* native() const { return handle_; }
  // Unloads now; true when the library was loaded.
  bool free();

 private:
  void* handle_ = nullptr;
};

Library load_library(std::string_view name);

// The address of an exported symbol, or null.
void* get_proc_address(const Library& library, const char* symbol);

// The loader's own text for the most recent failure of load_library in this
// thread (for diagnostics only).
std::string last_library_error_text();

}  // namespace winenv

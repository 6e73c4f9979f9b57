/*
 * Builds a path from a directory and a name, and judges whether a relative path stays below its
 * directory. Both functions step through the text a whole character at a time, so they agree on
 * what is a separator. join_path does not call stays_inside: joining makes no check of its own.
 */
#include "path_join.h"

#include "winenv/code_page.h"
#include "winenv/path.h"

namespace rvputil {

std::string join_path(std::string_view directory, std::string_view name) {
  std::string out;
  out.reserve(directory.size() + name.size() + 2);
  bool in_run = false;             // inside a run of separators after the first character
  bool ends_in_separator = false;  // the last character written is a '\' of our own
  std::size_t at = 0;
  // Leaves in_run false, so one more separator can follow: "//srv" and "///srv" both begin with
  // two '\'.
  if (!directory.empty() && winenv::is_path_separator(directory[0])) {
    out += '\\';
    ends_in_separator = true;
    at = 1;
  }
  while (at < directory.size()) {
    const std::size_t length = winenv::character_length(directory, at);
    if (length == 1 && winenv::is_path_separator(directory[at])) {
      if (!in_run) out += '\\';
      in_run = true;
      ends_in_separator = true;
    } else {
      out.append(directory.substr(at, length));
      in_run = false;
      ends_in_separator = false;
    }
    at += length;
  }
  if (!ends_in_separator) out += '\\';
  return out.append(name);
}

namespace {

// A component Windows would not keep as a name of its own.
bool only_dots_and_blanks(std::string_view component) {
  return component.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

bool stays_inside(std::string_view relative) {
  if (!relative.empty() && winenv::is_path_separator(relative[0])) return false;
  bool names_something = false;
  std::size_t component_start = 0;
  // Runs one step past the end, so that the last component is judged as well; the length of 1
  // there ends the loop.
  for (std::size_t at = 0; at <= relative.size();) {
    const std::size_t length = at < relative.size() ? winenv::character_length(relative, at) : 1;
    const bool end = at == relative.size() || (length == 1 && winenv::is_path_separator(relative[at]));
    if (at < relative.size() && length == 1 && relative[at] == ':') return false;
    if (end) {
      const std::string_view component = relative.substr(component_start, at - component_start);
      // Empty components come from doubled or final separators and are passed over.
      if (!component.empty() && component != ".") {
        if (only_dots_and_blanks(component)) return false;  // "..", "...", " "
        names_something = true;
      }
      component_start = at + 1;
    }
    at += length;
  }
  return names_something;
}

}  // namespace rvputil

/*
 * Reads, changes and expands environment variables of this process through the C library. Names
 * and values are copied into strings first because the C calls need a closing NUL, which a
 * string_view does not promise.
 */
#include <cstdlib>

#include "winenv/environment.h"
#include "winenv/error.h"

namespace winenv {

std::optional<std::string> get_environment_variable(std::string_view name) {
  const std::string key(name);
  const char* value = key.empty() ? nullptr : std::getenv(key.c_str());
  if (value == nullptr) {
    set_last_error(error_envvar_not_found);
    return std::nullopt;
  }
  return std::string(value);
}

bool set_environment_variable(std::string_view name, std::optional<std::string_view> value) {
  if (name.empty() || name.find('=') != std::string_view::npos) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  const std::string key(name);
  // No value removes the variable, while an empty value sets it to an empty string.
  const int result = value ? ::setenv(key.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(key.c_str());
  if (result != 0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

std::string expand_environment_strings(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out += value;
      at = close + 1;
    } else {
      // Keep the first '%' and look again from the second: it may open a name.
      out.append(text.substr(open, close - open));
      // In "100% of %HOME%" the name " of " is not set, so "% of " is kept and the second '%' then
      // opens HOME.
      at = close;
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace winenv

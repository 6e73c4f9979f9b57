// The process environment. Names are case-sensitive on this platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winenv {

// The value of a variable; no value (and error_envvar_not_found) when unset.
std::optional<std::string> get_environment_variable(std::string_view name);

// Sets a variable, or removes it when value is empty-optional; child
// processes started afterwards inherit the change. error_invalid_parameter
// for an empty name or one holding '='.
bool set_environment_variable(std::string_view name, std::optional<std::string_view> value);

// Replaces each %NAME% by the variable's value; references to unset
// variables, and a lone '%', stay as written.
std::string expand_environment_strings(std::string_view text);

}  // namespace winenv

/*
 * Reads the budget's text from the environment and turns it into bytes; overflow is tested before
 * each multiplication or shift, so no size wraps round.
 */
#include "memory_budget.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "winenv/environment.h"

namespace mergelog {

std::optional<std::size_t> parse_memory_size(const std::string& text) {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  std::size_t digits = 0;
  std::size_t bytes = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const auto digit = static_cast<std::size_t>(text[digits] - '0');
    // The test is exact: with a largest size of 18446744073709551615, a last digit of 5 still fits
    // and 6 does not.
    if (bytes > (most - digit) / 10) return std::nullopt;
    bytes = bytes * 10 + digit;
  }
  if (digits == 0 || text.size() > digits + 1) return std::nullopt;
  int shift = 0;
  if (text.size() == digits + 1) {
    constexpr std::string_view units = "KkMmGgTt";
    const std::size_t unit = units.find(text.back());
    if (unit == std::string_view::npos) return std::nullopt;
    // Each unit fills two places, so 'g' at 5 gives 5 / 2 + 1 = 3, a shift of 30.
    shift = 10 * static_cast<int>(unit / 2 + 1);
  }
  if (bytes == 0 || bytes > (most >> shift)) return std::nullopt;
  return bytes << shift;
}

memory_setting memory_setting_from_environment() {
  // The first variable found wins, whatever its text.
  for (const char* variable : {"NUVIXMERGELOG_MEMORY", "NUVIXMERGELOG_SORT_MEMORY"}) {
    if (auto value = winenv::get_environment_variable(variable)) return {variable, *value};
  }
  return {};
}

}  // namespace mergelog

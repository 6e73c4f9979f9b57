// The memory budget of a run, set in the environment: NUVIXMERGELOG_MEMORY
// (or NUVIXMERGELOG_SORT_MEMORY, its older name), in bytes or as a number
// followed by K, M, G or T. The budget is a ceiling, not a reservation (see
// record_store.h), so any size will do, even one beyond the machine's memory;
// a text that is no size is refused rather than read as some other one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mergelog {

// The size a text gives in bytes: digits, then at most one of K, M, G, T
// (or k, m, g, t) for 2^10, 2^20, 2^30, 2^40. No value for anything else:
// an empty text, a sign, a blank, another suffix, zero, or a size that
// overflows.
std::optional<std::size_t> parse_memory_size(const std::string& text);

struct memory_setting {
  std::string variable;  // empty when neither variable is set
  std::string value;
};

// The variable that sets the budget, and its value.
memory_setting memory_setting_from_environment();

}  // namespace mergelog

// The clock in local time.
#pragma once

#include <cstdint>
#include <optional>

namespace winenv {

struct local_time {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

// Milliseconds since 1970-01-01 UTC.
std::int64_t current_time_ms();

// The local date and time of a moment; no value when the system cannot
// convert it.
std::optional<local_time> to_local_time(std::int64_t unix_ms);

// The local date and time now.
std::optional<local_time> get_local_time();

}  // namespace winenv

/*
 * Reads the wall clock as milliseconds since the Unix epoch and turns such a count into local
 * calendar fields; get_local_time chains the two.
 */
#include <time.h>

#include "winenv/time.h"

namespace winenv {

std::int64_t current_time_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::optional<local_time> to_local_time(std::int64_t unix_ms) {
  const time_t seconds = static_cast<time_t>(unix_ms / 1000);
  struct tm parts {};
  if (::localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
  // struct tm counts years from 1900 and months from 0, hence the two offsets.
  return local_time{parts.tm_year + 1900,
                    parts.tm_mon + 1,
                    parts.tm_mday,
                    parts.tm_hour,
                    parts.tm_min,
                    parts.tm_sec,
                    static_cast<int>(unix_ms % 1000)};
}

std::optional<local_time> get_local_time() { return to_local_time(current_time_ms()); }

}  // namespace winenv

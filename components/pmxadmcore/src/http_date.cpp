#include "http_date.h"

#include <cstring>

namespace pmxadm {

// The last time formatted on this thread is kept: a file's modification
// time is formatted for every answer that sends it.
std::string format_http_date(std::time_t time) {
  thread_local bool known = false;
  thread_local std::time_t formatted = 0;
  thread_local char text[64];
  if (!known || time != formatted) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    formatted = time;
    known = true;
  }
  return text;
}

std::optional<std::time_t> parse_http_date(const char* text) {
  // IMF-fixdate, RFC 850 (two-digit year: 69-99 the 1900s, else the 2000s),
  // asctime (the day of the month padded with a blank).
  static const char* const forms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"};
  for (const char* form : forms) {
    std::tm utc{};
    const char* end = strptime(text, form, &utc);
    if (end != nullptr && *end == '\0') return timegm(&utc);
  }
  return std::nullopt;
}

}  // namespace pmxadm

#include "http_date.h"

#include <cstring>

namespace pmxadm {

std::string format_http_date(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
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

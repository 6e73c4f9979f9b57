// HTTP dates (IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace pmxadm {

std::string format_http_date(std::time_t time);
// No value for a text that is not an IMF-fixdate.
std::optional<std::time_t> parse_http_date(const char* text);

}  // namespace pmxadm

// HTTP dates. Written as IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT");
// read in that form and the two obsolete ones that clients still send
// ("Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994").
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace pmxadm {

std::string format_http_date(std::time_t time);
// No value for a text in none of the three forms.
std::optional<std::time_t> parse_http_date(const char* text);

}  // namespace pmxadm

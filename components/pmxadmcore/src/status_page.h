// The server-status page: the generation, the uptime and the requests
// served, as HTML and as "Name: value" lines (?auto).
#pragma once

#include <string>

#include "site.h"

namespace pmxadm {

std::string status_html(const site& s);
std::string status_text(const site& s);

}  // namespace pmxadm

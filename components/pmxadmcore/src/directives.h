// The configuration directives: one table row per directive (its module,
// where it may stand, how many arguments it takes, its handler and help).
#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace pmxadm {

enum context_bits : unsigned { in_server = 1, in_directory = 2, in_location = 4 };

// Where a directive stands while it is applied.
struct directive_context {
  pmx_settings& settings;
  directory_rule* directory = nullptr;  // inside <Directory>
  location_rule* location = nullptr;    // inside <Location>
};

// Empty when the directive was applied, otherwise the reason.
using directive_handler = std::string (*)(directive_context&, const std::vector<std::string>& args);

struct directive_spec {
  const char* name;
  const char* module;
  int min_args;
  int max_args;  // -1: any number
  unsigned where;
  directive_handler handler;
  const char* help;
};

// The row of a directive (case-insensitive), or null.
const directive_spec* find_directive(const std::string& name);
const std::vector<directive_spec>& all_directives();

// Applies one directive line: empty, or the reason it is wrong.
std::string apply_directive(directive_context& context, const std::string& name, const std::vector<std::string>& args);

// "Listen" argument forms: "80", "127.0.0.1:80", "[::1]:80", "*:80",
// "localhost:80". False for anything else.
bool parse_listen(const std::string& text, listen_address& address);

}  // namespace pmxadm

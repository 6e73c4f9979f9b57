// pmxadmind's command line: one table of the options apr_getopt is given
// (each with what it does), the usage text, and the -e level words. The
// options that end the run at once (-v, -V, -l, -L, -h, -?) say so in their
// step; the program decides how to end.
#pragma once

#include <apr_pools.h>

#include <string>
#include <vector>

namespace web {

struct command_line {
  const char* config_file = "conf/admin.conf";
  const char* server_root = nullptr;
  const char* error_file = nullptr;
  bool test_mode = false;
};

// What the run does after an option.
enum class option_step {
  next,      // read the next option
  usage,     // a usage error (also -h, -?): the usage text, status 1
  finished,  // the option's answer is written (-v, -V, -l, -L): status 0
};

// What the options work on: -C, -c, -D and friends push onto the core's
// arrays in `pcommands`; -v adds its component in `pconf`.
struct option_context {
  apr_pool_t* pcommands;
  apr_pool_t* pconf;
  command_line& options;
};

// The option letters for apr_getopt, from the table ("C:c:D:...").
const char* option_string();

// Applies one option apr_getopt returned; a letter outside the table is a
// usage error.
option_step apply_option(option_context& context, char letter, const char* argument);

// The usage text, one entry per line, for the program path as given.
std::vector<std::string> usage_lines(const char* bin);

// -e: the level for a level word, -1 when it names none.
int startup_level(const char* word);

}  // namespace web

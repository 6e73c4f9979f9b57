/*
 * Turns option letters into settings through one table, which supplies both the letter string for
 * apr_getopt and the action behind each letter, so the two stay in step. An action fills the
 * command_line in its context, pushes text onto one of the core's arrays, sets a core global or
 * prints an answer, and its return value tells the caller whether to read on. The core's arrays
 * must exist before an action pushes onto them. The usage text is kept apart from the table, so a
 * new letter needs a line there as well.
 */
#include "options.h"

#include <apr_strings.h>
#include <apr_tables.h>
#include <apr_version.h>
#include <apu_version.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"
#include "pmxadmcore/ap_version.h"

namespace web {
namespace {

constexpr const char* product_component = "Velmora Web Server Administration 03-10 (Win32)";

// The text is copied into the pool, so the entry does not depend on the caller's buffer. The array
// must have been made with elements the size of a const char*, since apr_array_push returns one
// raw slot of that size.
void push(apr_array_header_t* array, apr_pool_t* pool, const char* text) {
  *static_cast<const char**>(apr_array_push(array)) = apr_pstrdup(pool, text);
}

void show_compile_settings() {
  std::printf("Server version: %s\n", ap_get_server_version());
  std::printf("Server built:   %s\n", ap_get_server_built());
  std::printf("Server's Module Magic Number: %u:%u\n", MODULE_MAGIC_NUMBER_MAJOR, MODULE_MAGIC_NUMBER_MINOR);
  // These come from calls into the loaded libraries, while the next line prints the version macros
  // of the headers; the two differ when another library version is installed.
  std::printf("Server loaded:  APR %s, APR-UTIL %s\n", apr_version_string(), apu_version_string());
  std::printf("Compiled using: APR %s, APR-UTIL %s\n", APR_VERSION_STRING, APU_VERSION_STRING);
  // Pointer width in bits: 8 * 4 gives 32 and 8 * 8 gives 64. The cast matches %ld, as size_t need
  // not be as wide as long.
  std::printf("Architecture:   %ld-bit\n", static_cast<long>(8 * sizeof(void*)));
  std::printf("Server compiled with....\n");
  std::printf(" -D APACHE_MPM_DIR=\"%s\"\n", "server/mpm/winnt");
  static const char* const defines[] = {
      " -D APR_HAS_SENDFILE",
      " -D APR_HAS_MMAP",
      " -D APR_HAS_OTHER_CHILD",
      " -D AP_HAVE_RELIABLE_PIPED_LOGS",
      " -D HTTPD_ROOT=\"/rovedo\"",
      " -D SUEXEC_BIN=\"/rovedo/bin/suexec\"",
      " -D DEFAULT_SCOREBOARD=\"logs/rovedo.scoreboard\"",
      " -D DEFAULT_ERRORLOG=\"logs/error.log\"",
      " -D AP_TYPES_CONFIG_FILE=\"conf/mime.types\"",
      " -D SERVER_CONFIG_FILE=\"conf/admin.conf\"",
  };
  for (const char* line : defines) std::printf("%s\n", line);
}

using option_action = option_step (*)(option_context&, const char* argument);

// The action is a plain function pointer, so a lambda in the table cannot capture anything; what
// it needs must come through option_context.
struct option_rule {
  char letter;
  bool takes_argument;
  option_action apply;
};

// The order is the order of the letters apr_getopt is given.
constexpr option_rule option_table[] = {
    {'C', true,
     [](option_context& c, const char* argument) {
       push(ap_server_pre_read_config, c.pcommands, argument);
       return option_step::next;
     }},
    {'c', true,
     [](option_context& c, const char* argument) {
       push(ap_server_post_read_config, c.pcommands, argument);
       return option_step::next;
     }},
    {'D', true,
     [](option_context& c, const char* argument) {
       push(ap_server_config_defines, c.pcommands, argument);
       return option_step::next;
     }},
    {'d', true,
     [](option_context& c, const char* argument) {
       // Only the pointer is kept here, so the argument must outlive the options; the same holds
       // for -E and -f.
       c.options.server_root = argument;
       return option_step::next;
     }},
    {'E', true,
     [](option_context& c, const char* argument) {
       c.options.error_file = argument;
       return option_step::next;
     }},
    {'e', true,
     [](option_context&, const char* argument) {
       // The word is checked before the global is set, so an unknown one such as "loud" leaves
       // ap_default_loglevel as it was.
       const int level = startup_level(argument);
       if (level < 0) return option_step::usage;
       ap_default_loglevel = level;
       return option_step::next;
     }},
    {'f', true,
     [](option_context& c, const char* argument) {
       c.options.config_file = argument;
       return option_step::next;
     }},
    {'v', false,
     [](option_context& c, const char*) {
       // Added before the version is asked for, so that the line printed next can include it.
       ap_add_version_component(c.pconf, product_component);
       std::printf("Server version: %s\n", ap_get_server_version());
       std::printf("Server built:   %s\n", ap_get_server_built());
       return option_step::finished;
     }},
    {'V', false,
     [](option_context&, const char*) {
       show_compile_settings();
       return option_step::finished;
     }},
    {'l', false,
     [](option_context&, const char*) {
       ap_show_modules();
       return option_step::finished;
     }},
    {'L', false,
     [](option_context&, const char*) {
       ap_show_directives();
       return option_step::finished;
     }},
    {'t', false,
     [](option_context& c, const char*) {
       c.options.test_mode = true;
       return option_step::next;
     }},
    {'S', false,
     [](option_context& c, const char*) {
       // Does in one step what -t and -D DUMP_VHOSTS do in two, so both forms must keep the same
       // effect.
       c.options.test_mode = true;
       push(ap_server_config_defines, c.pcommands, "DUMP_VHOSTS");
       return option_step::next;
     }},
    {'h', false, [](option_context&, const char*) { return option_step::usage; }},
    {'?', false, [](option_context&, const char*) { return option_step::usage; }},
    {'X', false,
     [](option_context& c, const char*) {
       push(ap_server_config_defines, c.pcommands, "DEBUG");
       return option_step::next;
     }},
};

// Joins the letters in table order, with ':' after one that takes an argument, as apr_getopt
// expects: the entries for f (argument) and v (none) become "f:v".
std::string letters_of_table() {
  std::string letters;
  for (const option_rule& rule : option_table) {
    letters += rule.letter;
    if (rule.takes_argument) letters += ':';
  }
  return letters;
}

}  // namespace

// Built on the first call and kept in a static, so the returned pointer stays valid between the
// parser's calls.
const char* option_string() {
  static const std::string letters = letters_of_table();
  return letters.c_str();
}

// The argument is passed on unchecked and is meaningful only where takes_argument is set. Letters
// that the usage text lists but the table lacks, such as k, n and w, fall through to the usage
// error if they get this far.
option_step apply_option(option_context& context, char letter, const char* argument) {
  for (const option_rule& rule : option_table) {
    if (rule.letter == letter) return rule.apply(context, argument);
  }
  return option_step::usage;
}

// The pad is as long as the program path, and the seven spaces before it match "Usage: ", so the
// continuation lines align under the first. With "pmxadmind" they begin with 7 + 9 = 16 spaces.
std::vector<std::string> usage_lines(const char* bin) {
  const std::string pad(std::strlen(bin), ' ');
  std::vector<std::string> lines = {
      std::string("Usage: ") + bin + " [-D name] [-d directory] [-f file]",
      "       " + pad + " [-C \"directive\"] [-c \"directive\"]",
      "       " + pad + " [-w] [-k start|restart|stop|shutdown]",
      "       " + pad + " [-k install|config|uninstall] [-n service_name]",
      "       " + pad + " [-v] [-V] [-h] [-l] [-L] [-t] [-S]",
  };
  static const char* const options[] = {
      "Options:",
      "  -D name           : define a name for use in <IfDefine name> directives",
      "  -d directory      : specify an alternate initial ServerRoot",
      "  -f file           : specify an alternate ServerConfigFile",
      "  -C \"directive\"    : process directive before reading config files",
      "  -c \"directive\"    : process directive after reading config files",
      "  -n name           : set service name and use its ServerConfigFile",
      "  -k start          : tell server to start",
      "  -k restart        : tell running server to do a graceful restart",
      "  -k stop|shutdown  : tell running server to shutdown",
      "  -k install        : install a service",
      "  -k config         : change startup Options of a service",
      "  -k uninstall      : uninstall a service",
      "  -w                : hold open the console window on error",
      "  -e level          : show startup errors of level (see LogLevel)",
      "  -E file           : log startup errors to file",
      "  -v                : show version number",
      "  -V                : show compile settings",
      "  -h                : list available command line options (this page)",
      "  -l                : list compiled in modules",
      "  -L                : list available configuration directives",
      "  -t -D DUMP_VHOSTS : show parsed settings (currently only vhost settings)",
      "  -S                : a synonym for -t -D DUMP_VHOSTS",
      "  -t                : run syntax check for config files",
  };
  lines.insert(lines.end(), std::begin(options), std::end(options));
  return lines;
}

// Case is ignored throughout. The position in the array is the level itself, so "crit" gives 2,
// and the order of these words must not change.
int startup_level(const char* word) {
  static const char* const exact[] = {"emerg", "alert", "crit"};
  for (int level = 0; level < 3; ++level) {
    if (strcasecmp(word, exact[level]) == 0) return level;
  }
  // Only the first letters count for these two, so "err", "error" and "errors" give the same
  // level, as do "warn" and "warning".
  if (strncasecmp(word, "err", 3) == 0) return APLOG_ERR;
  if (strncasecmp(word, "warn", 4) == 0) return APLOG_WARNING;
  if (strcasecmp(word, "notice") == 0) return APLOG_NOTICE;
  if (strcasecmp(word, "info") == 0) return APLOG_INFO;
  if (strcasecmp(word, "debug") == 0) return APLOG_DEBUG;
  return -1;
}

}  // namespace web

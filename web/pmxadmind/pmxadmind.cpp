// pmxadmind. The pools, arrays and steps are the core's interface; the
// program only orders them. Every exit after APR is up goes through
// finish(), which destroys the process pool (running the core's clean-ups,
// such as removing the pid file) and terminates APR.
#include "pmxadmind.h"

#include <apr_general.h>
#include <apr_getopt.h>
#include <apr_lib.h>
#include <apr_strings.h>
#include <apr_version.h>
#include <apu_version.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_control.h"
#include "pmxadmcore/ap_hooks.h"
#include "pmxadmcore/ap_log.h"
#include "pmxadmcore/ap_mpm.h"
#include "pmxadmcore/ap_version.h"
#include "web_support.h"
#include "winenv/help_request.h"

namespace web {
namespace {

constexpr const char* default_config_file = "conf/admin.conf";
// Without -d, the server root is the installation's web server folder, found
// from the program's own path as the web server tools find theirs; "/rovedo"
// only when that path cannot be had.
constexpr const char* fallback_server_root = "/rovedo";
constexpr const char* product_component = "Velmora Web Server Administration 03-10 (Win32)";
constexpr const char* option_string = "C:c:D:d:E:e:f:vVlLtSh?X";
constexpr int startup = APLOG_STARTUP;
constexpr int startup_error = APLOG_STARTUP | APLOG_ERR;

int finish(process_rec* process, int status) {
  apr_pool_destroy(process->pool);
  apr_terminate();
  real_exit_code = real_exit_code == 2 ? status : 0;
  return status;
}

// APR cannot hand out memory: the program's own message and status, never an
// abort inside APR.
int out_of_memory(int /*status*/) {
  std::fputs("pmxadmind: out of memory\n", stderr);
  std::_Exit(1);
}

process_rec* create_process(int argc, const char* const* argv) {
  apr_pool_t* pool = nullptr;
  const apr_status_t status = apr_pool_create_ex(&pool, nullptr, out_of_memory, nullptr);
  if (status != APR_SUCCESS) {
    ap_log_error(APLOG_MARK, startup_error, status, nullptr, "apr_pool_create() failed to create initial context");
    apr_terminate();
    std::exit(1);
  }
  apr_pool_tag(pool, "process");
  ap_open_stderr_log(pool);
  auto* process = static_cast<process_rec*>(apr_pcalloc(pool, sizeof(process_rec)));
  process->pool = pool;
  apr_pool_create(&process->pconf, pool);
  apr_pool_tag(process->pconf, "pconf");
  process->argc = argc;
  process->argv = argv;
  process->short_name = apr_filepath_name_get(argv[0]);
  // Both separators: a Windows-form argv[0] carries backslashes.
  if (const char* backslash = std::strrchr(process->short_name, '\\')) process->short_name = backslash + 1;
  return process;
}

// The usage text, one entry per line, for the program path as given.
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

// A usage error (and -h, -?): the text at startup level, status 1.
int usage(process_rec* process) {
  for (const std::string& line : usage_lines(process->argv[0]))
    ap_log_error(APLOG_MARK, startup, 0, nullptr, "%s", line.c_str());
  return finish(process, 1);
}

// --help, /? or --version alone: the answer on standard output, status 0.
int answer_help(process_rec* process, winenv::help_request asked) {
  std::string text;
  for (const std::string& line : usage_lines(process->argv[0])) text += line + "\n";
  return finish(process, winenv::answer_help_request(asked, "pmxadmind", text));
}

// True when the option parser stopped at a long word ("--help", "--foo"),
// which it takes for the end of the options: a usage error here.
bool ended_at_long_word(const apr_getopt_t* opt, int index_before) {
  if (opt->ind != index_before + 1 || index_before >= opt->argc) return false;
  const char* word = opt->argv[index_before];
  return std::strncmp(word, "--", 2) == 0 && word[2] != '\0';
}

// -e: the level words; a word beginning "err" or "warn" counts as that level.
int startup_level(const char* word) {
  static const char* const exact[] = {"emerg", "alert", "crit"};
  for (int level = 0; level < 3; ++level) {
    if (strcasecmp(word, exact[level]) == 0) return level;
  }
  if (strncasecmp(word, "err", 3) == 0) return APLOG_ERR;
  if (strncasecmp(word, "warn", 4) == 0) return APLOG_WARNING;
  if (strcasecmp(word, "notice") == 0) return APLOG_NOTICE;
  if (strcasecmp(word, "info") == 0) return APLOG_INFO;
  if (strcasecmp(word, "debug") == 0) return APLOG_DEBUG;
  return -1;
}

void show_compile_settings() {
  std::printf("Server version: %s\n", ap_get_server_version());
  std::printf("Server built:   %s\n", ap_get_server_built());
  std::printf("Server's Module Magic Number: %u:%u\n", MODULE_MAGIC_NUMBER_MAJOR, MODULE_MAGIC_NUMBER_MINOR);
  std::printf("Server loaded:  APR %s, APR-UTIL %s\n", apr_version_string(), apu_version_string());
  std::printf("Compiled using: APR %s, APR-UTIL %s\n", APR_VERSION_STRING, APU_VERSION_STRING);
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

const char* default_server_root(apr_pool_t* pool) {
  const auto paths = web_install_paths();
  return paths ? apr_pstrdup(pool, paths->server_root.c_str()) : fallback_server_root;
}

struct command_line {
  const char* config_file = default_config_file;
  const char* server_root = nullptr;
  const char* error_file = nullptr;
  bool test_mode = false;
};

void push(apr_array_header_t* array, apr_pool_t* pool, const char* text) {
  *static_cast<const char**>(apr_array_push(array)) = apr_pstrdup(pool, text);
}

// Runs the pre-configuration, configuration tree and virtual host steps of
// one pass: true when they all succeed.
bool apply_configuration(process_rec* process, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* server) {
  if (ap_run_pre_config(process->pconf, plog, ptemp) != OK) {
    ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Pre-configuration failed");
    return false;
  }
  if (ap_process_config_tree(server, ap_conftree, process->pconf, ptemp) != OK) return false;
  ap_fixup_virtual_hosts(process->pconf, server);
  pmx_default_listeners(process->pconf, server);
  ap_fini_vhost_config(process->pconf, server);
  pmx_apr_hook_sort_all();
  return true;
}

}  // namespace

int run_pmxadmind(int argc, const char* const* argv) {
  apr_app_initialize(&argc, &argv, nullptr);
  process_rec* process = create_process(argc, argv);
  apr_pool_t* pconf = process->pconf;

  ap_server_argv0 = process->short_name;
  apr_pool_t* pcommands = nullptr;
  apr_pool_create(&pcommands, process->pool);
  apr_pool_tag(pcommands, "pcommands");
  ap_server_pre_read_config = apr_array_make(pcommands, 1, sizeof(const char*));
  ap_server_post_read_config = apr_array_make(pcommands, 1, sizeof(const char*));
  ap_server_config_defines = apr_array_make(pcommands, 1, sizeof(const char*));

  ap_setup_prelinked_modules(process);
  ap_run_rewrite_args(process);

  // -h keeps its own meaning (the usage text as an error).
  if (const auto asked = winenv::find_help_request(process->argc, process->argv, {"-h"});
      asked != winenv::help_request::none)
    return answer_help(process, asked);

  command_line options;
  options.server_root = default_server_root(pcommands);
  apr_getopt_t* opt = nullptr;
  apr_getopt_init(&opt, pcommands, process->argc, process->argv);
  // The parser's own complaints would precede the usage text; it alone says it.
  opt->errfn = nullptr;
  char c = 0;
  const char* optarg = nullptr;
  apr_status_t rv;
  int index_before = opt->ind;
  while ((rv = apr_getopt(opt, option_string, &c, &optarg)) == APR_SUCCESS) {
    switch (c) {
      case 'C':
        push(ap_server_pre_read_config, pcommands, optarg);
        break;
      case 'c':
        push(ap_server_post_read_config, pcommands, optarg);
        break;
      case 'D':
        push(ap_server_config_defines, pcommands, optarg);
        break;
      case 'd':
        options.server_root = optarg;
        break;
      case 'E':
        options.error_file = optarg;
        break;
      case 'e': {
        const int level = startup_level(optarg);
        if (level < 0) return usage(process);
        ap_default_loglevel = level;
        break;
      }
      case 'f':
        options.config_file = optarg;
        break;
      case 'v':
        ap_add_version_component(pconf, product_component);
        std::printf("Server version: %s\n", ap_get_server_version());
        std::printf("Server built:   %s\n", ap_get_server_built());
        return finish(process, 0);
      case 'V':
        show_compile_settings();
        return finish(process, 0);
      case 'l':
        ap_show_modules();
        return finish(process, 0);
      case 'L':
        ap_show_directives();
        return finish(process, 0);
      case 't':
        options.test_mode = true;
        break;
      case 'S':
        options.test_mode = true;
        push(ap_server_config_defines, pcommands, "DUMP_VHOSTS");
        break;
      case 'X':
        push(ap_server_config_defines, pcommands, "DEBUG");
        break;
      default:
        return usage(process);  // -h, -?
    }
    index_before = opt->ind;
  }
  if (rv != APR_EOF || opt->ind < opt->argc || ended_at_long_word(opt, index_before)) return usage(process);

  apr_pool_t* plog = nullptr;
  apr_pool_create(&plog, process->pool);
  apr_pool_tag(plog, "plog");
  apr_pool_t* ptemp = nullptr;
  apr_pool_create(&ptemp, pconf);
  apr_pool_tag(ptemp, "ptemp");
  ap_server_root = options.server_root;
  if (options.error_file != nullptr) ap_replace_stderr_log(process->pool, options.error_file);

  // The first configuration pass.
  server_rec* server = ap_read_config(process, ptemp, options.config_file, &ap_conftree);
  if (server == nullptr) return finish(process, 1);
  if (!apply_configuration(process, plog, ptemp, server)) return finish(process, 1);
  if (options.test_mode) {
    ap_log_error(APLOG_MARK, startup, 0, nullptr, "Syntax OK");
    return finish(process, 0);
  }
  if (auto* signal_server = APR_RETRIEVE_OPTIONAL_FN(ap_signal_server)) {
    int exit_status = 0;
    if (signal_server(&exit_status, pconf) != 0) return finish(process, exit_status);
  }
  apr_pool_clear(plog);
  if (pmx_processing_install_cmd != 1 && ap_run_open_logs(pconf, plog, ptemp, server) != OK) {
    ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Unable to open logs");
    return finish(process, 1);
  }
  if (ap_run_post_config(pconf, plog, ptemp, server) != OK) {
    ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Configuration Failed");
    return finish(process, 1);
  }
  apr_pool_destroy(ptemp);

  // Server generations.
  for (;;) {
    apr_hook_deregister_all();
    apr_pool_clear(pconf);
    for (module** m = ap_prelinked_modules; *m != nullptr; ++m) ap_register_hooks(*m, pconf);
    ap_conftree = nullptr;
    apr_pool_create(&ptemp, pconf);
    apr_pool_tag(ptemp, "ptemp");
    ap_server_root = options.server_root;
    server = ap_read_config(process, ptemp, options.config_file, &ap_conftree);
    if (server == nullptr) return finish(process, 1);
    if (!apply_configuration(process, plog, ptemp, server)) return finish(process, 1);

    pmx_copy_remove_index_file(pconf);
    apr_pool_clear(plog);
    if (ap_run_open_logs(pconf, plog, ptemp, server) != OK) {
      ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Unable to open logs");
      return finish(process, 1);
    }
    pmx_remove_unused_index_file(pconf);
    if (ap_run_post_config(pconf, plog, ptemp, server) != OK) {
      ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Configuration Failed");
      return finish(process, 1);
    }
    apr_pool_destroy(ptemp);

    ap_run_optional_fn_retrieve();
    if (ap_mpm_run(pconf, plog, server) != 0) return finish(process, 0);
  }
}

}  // namespace web

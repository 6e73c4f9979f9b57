// pmxadmind. The pools, arrays and steps are the core's interface; the
// program only orders them: the command line through the option table
// (options.h), then one configuration pass at start-up and one per server
// generation (configuration_pass.h). Every exit after APR is up goes through
// finish(), which destroys the process pool (running the core's clean-ups,
// such as removing the pid file) and terminates APR.
#include "pmxadmind.h"

#include <apr_general.h>
#include <apr_getopt.h>
#include <apr_lib.h>
#include <apr_strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "configuration_pass.h"
#include "options.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_control.h"
#include "pmxadmcore/ap_hooks.h"
#include "pmxadmcore/ap_log.h"
#include "pmxadmcore/ap_mpm.h"
#include "web_support.h"
#include "winenv/help_request.h"

namespace web {
namespace {

// Without -d, the server root is the installation's web server folder, found
// from the program's own path as the web server tools find theirs; "/rovedo"
// only when that path cannot be had.
constexpr const char* fallback_server_root = "/rovedo";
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

const char* default_server_root(apr_pool_t* pool) {
  const auto paths = web_install_paths();
  return paths ? apr_pstrdup(pool, paths->server_root.c_str()) : fallback_server_root;
}

// Reads the options into `options`; a value when the run ends there (usage
// error, or an option that answers and ends).
std::optional<int> read_options(process_rec* process, apr_pool_t* pcommands, command_line& options) {
  option_context context{pcommands, process->pconf, options};
  apr_getopt_t* opt = nullptr;
  apr_getopt_init(&opt, pcommands, process->argc, process->argv);
  // The parser's own complaints would precede the usage text; it alone says it.
  opt->errfn = nullptr;
  char c = 0;
  const char* optarg = nullptr;
  apr_status_t rv;
  int index_before = opt->ind;
  while ((rv = apr_getopt(opt, option_string(), &c, &optarg)) == APR_SUCCESS) {
    switch (apply_option(context, c, optarg)) {
      case option_step::next:
        break;
      case option_step::usage:
        return usage(process);
      case option_step::finished:
        return finish(process, 0);
    }
    index_before = opt->ind;
  }
  if (rv != APR_EOF || opt->ind < opt->argc || ended_at_long_word(opt, index_before)) return usage(process);
  return std::nullopt;
}

// The core's arrays for -C, -c and -D, in their own pool.
apr_pool_t* make_command_arrays(process_rec* process) {
  apr_pool_t* pcommands = nullptr;
  apr_pool_create(&pcommands, process->pool);
  apr_pool_tag(pcommands, "pcommands");
  ap_server_pre_read_config = apr_array_make(pcommands, 1, sizeof(const char*));
  ap_server_post_read_config = apr_array_make(pcommands, 1, sizeof(const char*));
  ap_server_config_defines = apr_array_make(pcommands, 1, sizeof(const char*));
  return pcommands;
}

// Server generations, each on a configuration pass of its own, until the
// processing model ends the server.
int run_generations(process_rec* process, apr_pool_t* plog, const command_line& options) {
  apr_pool_t* pconf = process->pconf;
  for (;;) {
    apr_hook_deregister_all();
    apr_pool_clear(pconf);
    for (module** m = ap_prelinked_modules; *m != nullptr; ++m) ap_register_hooks(*m, pconf);
    ap_conftree = nullptr;
    const pass_outcome pass = configuration_pass(process, plog, options, pass_kind::generation);
    if (pass.server == nullptr) return finish(process, pass.exit_status);
    ap_run_optional_fn_retrieve();
    if (ap_mpm_run(pconf, plog, pass.server) != 0) return finish(process, 0);
  }
}

}  // namespace

int run_pmxadmind(int argc, const char* const* argv) {
  apr_app_initialize(&argc, &argv, nullptr);
  process_rec* process = create_process(argc, argv);
  ap_server_argv0 = process->short_name;
  apr_pool_t* pcommands = make_command_arrays(process);

  ap_setup_prelinked_modules(process);
  ap_run_rewrite_args(process);

  // -h keeps its own meaning (the usage text as an error).
  if (const auto asked = winenv::find_help_request(process->argc, process->argv, {"-h"});
      asked != winenv::help_request::none)
    return answer_help(process, asked);

  command_line options;
  options.server_root = default_server_root(pcommands);
  if (const auto ended = read_options(process, pcommands, options)) return *ended;

  apr_pool_t* plog = nullptr;
  apr_pool_create(&plog, process->pool);
  apr_pool_tag(plog, "plog");
  const pass_outcome first = configuration_pass(process, plog, options, pass_kind::first);
  if (first.server == nullptr) return finish(process, first.exit_status);
  return run_generations(process, plog, options);
}

}  // namespace web

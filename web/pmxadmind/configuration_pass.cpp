/*
 * Reads the configuration into the core's global tree, applies it, opens the logs and runs the
 * post-configuration hooks, in that order. The helpers decide whether the pass goes on:
 * apply_configuration by its result, ends_before_logs by also filling the outcome that ends the
 * run. An outcome with a null server tells the caller to stop with the status beside it. An early
 * return leaves ptemp undestroyed; as a child of pconf it goes when that pool is cleared or
 * destroyed.
 */
#include "configuration_pass.h"

#include <apr_optional.h>

#include "pmxadmcore/ap_control.h"
#include "pmxadmcore/ap_hooks.h"
#include "pmxadmcore/ap_log.h"

namespace web {
namespace {

constexpr int startup = APLOG_STARTUP;
constexpr int startup_error = APLOG_STARTUP | APLOG_ERR;

pass_outcome exit_with(int status) { return {nullptr, status}; }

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

// Where the first pass ends the run before the logs: -t, and a -k that
// signalled a running server. True, with the outcome, when it ends there.
bool ends_before_logs(apr_pool_t* pconf, const command_line& options, pass_outcome& outcome) {
  if (options.test_mode) {
    ap_log_error(APLOG_MARK, startup, 0, nullptr, "Syntax OK");
    outcome = exit_with(0);
    return true;
  }
  // The lookup gives null when no module has registered the function; the run then simply goes on.
  if (auto* signal_server = APR_RETRIEVE_OPTIONAL_FN(ap_signal_server)) {
    int exit_status = 0;
    if (signal_server(&exit_status, pconf) != 0) {
      outcome = exit_with(exit_status);
      return true;
    }
  }
  return false;
}

}  // namespace

pass_outcome configuration_pass(process_rec* process, apr_pool_t* plog, const command_line& options, pass_kind kind) {
  apr_pool_t* pconf = process->pconf;
  const bool first = kind == pass_kind::first;
  apr_pool_t* ptemp = nullptr;
  apr_pool_create(&ptemp, pconf);
  apr_pool_tag(ptemp, "ptemp");
  ap_server_root = options.server_root;
  if (first && options.error_file != nullptr) ap_replace_stderr_log(process->pool, options.error_file);

  server_rec* server = ap_read_config(process, ptemp, options.config_file, &ap_conftree);
  if (server == nullptr || !apply_configuration(process, plog, ptemp, server)) return exit_with(1);
  // The kind is tested first, so a later generation does not end here, and the outcome is read
  // only after the call has filled it.
  if (pass_outcome ended; first && ends_before_logs(pconf, options, ended)) return ended;

  if (!first) pmx_copy_remove_index_file(pconf);
  // Emptied before the hooks open logs into it, so whatever the previous pass kept there is
  // released first, even when this pass opens none.
  apr_pool_clear(plog);
  // Only the first pass can skip the logs; a generation opens them whatever the install flag
  // holds.
  const bool open_logs = !first || pmx_processing_install_cmd != 1;
  if (open_logs && ap_run_open_logs(pconf, plog, ptemp, server) != OK) {
    ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Unable to open logs");
    return exit_with(1);
  }
  if (!first) pmx_remove_unused_index_file(pconf);
  if (ap_run_post_config(pconf, plog, ptemp, server) != OK) {
    ap_log_error(APLOG_MARK, startup_error, 0, nullptr, "Configuration Failed");
    return exit_with(1);
  }
  apr_pool_destroy(ptemp);
  return {server, 0};
}

}  // namespace web

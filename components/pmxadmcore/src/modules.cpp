// The compiled-in modules and the hooks each registers. The hook pool is
// the configuration pool, so clearing it between generations drops every
// registration and the program registers them again.
#include <apr_hooks.h>

#include <cstdio>
#include <cstring>

#include "control.h"
#include "directives.h"
#include "logs_module.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_control.h"
#include "pmxadmcore/ap_hooks.h"
#include "site_setup.h"

namespace pmxadm {
namespace {

// The logs are opened ahead of other open_logs hooks.
void core_hooks(apr_pool_t* /*p*/) {
  ap_hook_open_logs(open_logs, nullptr, nullptr, APR_HOOK_REALLY_FIRST);
  ap_hook_post_config(build_site, nullptr, nullptr, APR_HOOK_MIDDLE);
}

void mpm_hooks(apr_pool_t* /*p*/) {
  // Sockets are opened after the core's post_config hook has built the site. The name must equal
  // the one in core_module, since APR orders hooks by the name set at registration.
  static const char* const after[] = {"core", nullptr};
  ap_hook_post_config(open_listening_sockets, after, nullptr, APR_HOOK_LAST);
}

void control_hooks(apr_pool_t* /*p*/) {
  ap_hook_rewrite_args(rewrite_args, nullptr, nullptr, APR_HOOK_MIDDLE);
  // The typed pointer makes the compiler check the signature before the cast below discards it.
  // Callers find the function by its registered name.
  APR_OPTIONAL_FN_TYPE(ap_signal_server)* function = signal_server;
  apr_dynamic_fn_register("ap_signal_server", reinterpret_cast<apr_opt_fn_t*>(function));
}

// ap_register_hooks() calls the pointer without a test, so a module without hooks still needs a
// function.
void no_hooks(apr_pool_t* /*p*/) {}

module core_module{"core", core_hooks};
module log_module{"mod_log_config", no_hooks};
module mime_module{"mod_mime", no_hooks};
module dir_module{"mod_dir", no_hooks};
module authz_module{"mod_authz", no_hooks};
module status_module{"mod_status", no_hooks};
module mpm_module{"mpm_pmx", mpm_hooks};
module control_module{"mod_pmx_control", control_hooks};

}  // namespace
}  // namespace pmxadm

extern "C" {

// The loops below stop at the closing null pointer, so it has to stay last.
AP_DECLARE_DATA module* ap_prelinked_modules[] = {
    &pmxadm::core_module, &pmxadm::log_module,     &pmxadm::mime_module,
    &pmxadm::dir_module,  &pmxadm::authz_module,   &pmxadm::status_module,
    &pmxadm::mpm_module,  &pmxadm::control_module, nullptr,
};

AP_DECLARE(void) ap_register_hooks(module* m, apr_pool_t* p) {
  // APR stores this name with each hook registered next, so it must be set before the module's
  // function runs; the "core" predecessor above is matched against it.
  apr_hook_debug_current = m->name;
  m->register_hooks(p);
}

AP_DECLARE(int) ap_setup_prelinked_modules(process_rec* process) {
  // APR allocates the hook lists from this pool, so it is set before the first registration.
  apr_hook_global_pool = process->pconf;
  for (module** m = ap_prelinked_modules; *m != nullptr; ++m) ap_register_hooks(*m, process->pconf);
  return OK;
}

AP_DECLARE(void) ap_show_modules(void) {
  std::printf("Compiled in modules:\n");
  // The suffix is only printed: "core" is shown as "core.c", and the stored name stays without it.
  for (module** m = ap_prelinked_modules; *m != nullptr; ++m) std::printf("  %s.c\n", (*m)->name);
}

AP_DECLARE(void) ap_show_directives(void) {
  for (const auto& directive : pmxadm::all_directives()) {
    std::printf("%s (%s.c)\n\t%s\n", directive.name, directive.module, directive.help);
    // A set of bits, so a directive allowed in several places prints each of them on the one line.
    const unsigned where = directive.where;
    std::printf("\tAllowed in: %s%s%s\n", (where & pmxadm::in_server) != 0 ? "the server configuration " : "",
                (where & pmxadm::in_directory) != 0 ? "<Directory> " : "",
                (where & pmxadm::in_location) != 0 ? "<Location>" : "");
  }
}

}  // extern "C"

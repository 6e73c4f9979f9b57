/*
 * Reads and extends the version text kept in the core state; the pointer given out may become
 * invalid when a component is added.
 */
#include <string>

#include "core_state.h"
#include "pmxadmcore/ap_version.h"

extern "C" {

AP_DECLARE(const char*) ap_get_server_version(void) { return pmxadm::core().version.c_str(); }

AP_DECLARE(const char*) ap_get_server_built(void) { return __DATE__ " " __TIME__; }

AP_DECLARE(void) ap_add_version_component(apr_pool_t* /*pconf*/, const char* component) {
  std::string& version = pmxadm::core().version;
  version += " ";
  version += component;
}

}  // extern "C"

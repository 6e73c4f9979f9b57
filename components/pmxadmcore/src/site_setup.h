// The post-configuration steps of the core: the generation's site, the
// listening sockets and the pid file.
#pragma once

#include "pmxadmcore/ap_base.h"

namespace pmxadm {

// OK, or DONE after logging what failed.
int build_site(apr_pool_t* pconf, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* s);
int open_listening_sockets(apr_pool_t* pconf, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* s);

}  // namespace pmxadm

// The open_logs hook of the core.
#pragma once

#include "pmxadmcore/ap_base.h"

namespace pmxadm {

// OK, or DONE after logging the log that cannot be opened.
int open_logs(apr_pool_t* pconf, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* s);

}  // namespace pmxadm

// One configuration pass of pmxadmind: the configuration read into the
// core's tree and applied, the logs opened and the post-configuration run.
// The program runs it once at start-up and once for each server generation;
// what differs between the two is named by the pass's kind, so the steps and
// their order are written once.
#pragma once

#include <apr_pools.h>

#include "options.h"
#include "pmxadmcore/ap_config.h"

namespace web {

enum class pass_kind {
  // Start-up: opens the -E file first; ends the run after -t ("Syntax OK")
  // and after a -k that signals a running server; leaves the logs closed
  // while a service is being installed.
  first,
  // A new generation: keeps the index file across the opening of the logs.
  generation,
};

// The server to run, or (server null) the run's exit status.
struct pass_outcome {
  server_rec* server = nullptr;
  int exit_status = 0;
};

// Runs one pass in a temporary pool made from `process->pconf` and destroyed
// at its end; failures are logged as they happen.
pass_outcome configuration_pass(process_rec* process, apr_pool_t* plog, const command_line& options, pass_kind kind);

}  // namespace web

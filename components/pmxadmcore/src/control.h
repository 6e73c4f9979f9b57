// Control of the server process: the -k requests, which find the server
// through its pid file (pid_file.h), and the start in the background.
#pragma once

#include <apr_pools.h>

#include <string>

#include "pmxadmcore/ap_base.h"

namespace pmxadm {

// The rewrite_args hook: takes -k, -n and -w out of the command line.
void rewrite_args(process_rec* process);

// The optional function registered as "ap_signal_server".
int signal_server(int* exit_status, apr_pool_t* pconf);

// In a server started with -k start: the standard streams leave the
// terminal and the starting command is told that the server is up.
void report_ready();

}  // namespace pmxadm

// Control of the server process: the pid file it holds (a lock on it marks
// the live server, so a stale file never names an unrelated process), the
// -k requests and the start in the background.
#pragma once

#include <apr_pools.h>

#include <string>

#include "pmxadmcore/ap_base.h"

namespace pmxadm {

// Writes this process's id into the file and holds a lock on it until the
// pool is destroyed, which removes the file. True when already held; false
// after logging when another live server holds it or it cannot be written.
bool hold_pid_file(const std::string& host_path, apr_pool_t* process_pool);

// The id of the live server holding the pid file, or 0.
int running_server(const std::string& host_path);

// The rewrite_args hook: takes -k, -n and -w out of the command line.
void rewrite_args(process_rec* process);

// The optional function registered as "ap_signal_server".
int signal_server(int* exit_status, apr_pool_t* pconf);

// In a server started with -k start: the standard streams leave the
// terminal and the starting command is told that the server is up.
void report_ready();

}  // namespace pmxadm

// Finding a batch server through its lock file, watching its process and
// stopping it by force. A server is running exactly while another process
// holds byte 0 of <EJB home>\spool\<server>\Quorv_RT_EJBServer.lock; the file
// starts with the server's process id in decimal.
#pragma once

#include <cstdint>
#include <string>

#include "winenv/process.h"

namespace batch {

inline constexpr std::uint32_t se_privilege_enabled = 0x2;

// The lock file of a server.
std::string rti_server_lock_file(const std::string& ejb_home, const std::string& server);

// Enables one privilege of this process: 0, or -1 (ZVBT40062-E shown).
int rti_adjust_privileges(const char* name, std::uint32_t attributes);

// 0 running (pid and process filled), 1 not running or absent, -1 error
// (shown).
int rti_get_server_pid(const char* server, std::uint32_t* pid, winenv::Process* process);

// Waits up to 1000 ms: 1 ended, 0 still running, -1 error or no process.
int rti_check_process_down(winenv::Process& process, std::uint32_t pid, const char* server);

// Terminates the process: 0 terminated or already gone, -1 error or no process.
int rti_force_stop_server(winenv::Process& process);

}  // namespace batch

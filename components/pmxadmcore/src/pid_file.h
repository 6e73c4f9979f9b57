// The server's pid file: it holds the id of the live server, which keeps a
// write lock on it for as long as it runs, so a file left by a killed server
// names nobody and a second server on the same file is refused. The lock
// belongs to the open file description (not to the process): the server
// opening the file once more, to serve it for example, and closing it again
// does not release it. Only a regular file is ever used: a FIFO would block
// whoever opens it, a link could lead the write anywhere.
#pragma once

#include <apr_pools.h>

#include <string>

#include "winenv/descriptor.h"

namespace pmxadm {

enum class pid_lock { taken, held_by_other, not_regular, failed };

// Opens (creating it) the file at `host_path` and takes its lock without
// waiting. taken: `fd` holds the locked file, and the path names it.
// failed: errno set. `fd` is empty unless taken.
pid_lock lock_pid_file(const std::string& host_path, winenv::Descriptor& fd);

// False when something other than a regular file (a FIFO, a folder, a
// link, a device) stands at the path. Never opens it.
bool pid_file_place_usable(const std::string& host_path);

// The id of the live server holding the pid file, or 0 (none, or not a
// regular file). Never blocks for long: a server that has just taken the
// lock writes its id at once.
int running_server(const std::string& host_path);

// Writes the id into the locked file; false with errno set.
bool write_pid(int fd, int pid);

// True when the descriptor and the path name the same file.
bool names_same_file(int fd, const std::string& host_path);

// Takes (or keeps) the pid file for this process and writes its id; the
// file is removed when the pool is destroyed. False after logging when
// another live server holds it, it is no regular file or cannot be written.
bool hold_pid_file(const std::string& host_path, apr_pool_t* process_pool);

}  // namespace pmxadm

// The files of a named pipe instance in the pipes folder: its socket and,
// beside it, "<socket>.lock", which the instance's process holds locked (an
// open-file-description lock) for as long as the instance lives.
//
// On Windows a pipe goes away with the last handle, however its process
// ends. Here the files stay when a process is killed, so the lock decides:
// a lock file whose lock can be taken belongs to a process that has ended,
// and whoever takes that lock may remove the pair. A living instance's lock
// cannot be taken, so its files are never touched.
#pragma once

#include <string>

#include "winenv/descriptor.h"

namespace winenv::detail {

// Takes the name of the socket for a new instance: its lock file, locked and
// still under its name, or an empty Descriptor with the last error set
// (error_pipe_busy when a living instance holds the name).
Descriptor claim_pipe_name(const std::string& socket_path);

// Removes the socket and lock file of every instance in the folder whose
// process has ended. Files this process may not open are left alone.
void remove_abandoned_pipes(const std::string& folder);

// The instances of this process, removed when a termination signal ends it
// (see remove_pipes_on_termination_signals). Up to 16 are kept; more are
// left to the next remove_abandoned_pipes.
void note_live_pipe(const std::string& socket_path);
void forget_live_pipe(const std::string& socket_path);

}  // namespace winenv::detail

// Where log messages go: the startup log (standard error or the -E file)
// and, once the logs are open, the error log of the running configuration.
#pragma once

#include <string>

namespace pmxadm {

// Opens the error log (appending): the descriptor, or -1 with errno set.
int open_error_log(const std::string& host_path);
// The error log and its level for messages that name a server; -1 closes
// (back to the startup log).
void set_error_log(int fd, int level);
int error_log_fd();

// Writes one whole line (ending in a line feed) with one write.
void write_line(int fd, const std::string& line);

}  // namespace pmxadm

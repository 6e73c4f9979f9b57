// ap_log_error and the two logs. A line is assembled first and written with
// one write(), so lines of the server's threads never interleave.
#include <fcntl.h>
#include <unistd.h>

#include <apr_strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "log_state.h"
#include "paths.h"
#include "pmxadmcore/ap_log.h"

// Least severe level still written to the startup log; a greater number is less severe.
int ap_default_loglevel = APLOG_WARNING;

namespace pmxadm {
namespace {

// Standard error until ap_replace_stderr_log() puts a file in its place.
int startup_fd = 2;
int error_fd = -1;
int error_level = APLOG_WARNING;

const char* level_name(int level) {
  static const char* const names[] = {"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"};
  // The mask strips flags such as APLOG_STARTUP, which share the integer with the level.
  return names[level & APLOG_LEVELMASK];
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
  return text;
}

}  // namespace

int open_error_log(const std::string& host_path) {
  return ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Only records the descriptor; closing it stays with the caller.
void set_error_log(int fd, int level) {
  error_fd = fd;
  error_level = level;
}

int error_log_fd() { return error_fd; }

void write_line(int fd, const std::string& line) {
  // One write normally takes the whole line. The loop is for a write cut short, which goes on from
  // the first byte not yet written, and for one interrupted by a signal, which is repeated.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that cannot be written loses the line, nothing more
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace pmxadm

extern "C" {

AP_DECLARE_NONSTD(void)
ap_log_error(const char* /*file*/, int /*line*/, int level, apr_status_t status, const server_rec* s, const char* fmt,
             ...) {
  using namespace pmxadm;
  // Messages without a server, and those sent before the error log is open or after it is closed,
  // go to the startup log, which has its own level.
  const bool to_error_log = s != nullptr && error_fd >= 0;
  const int limit = to_error_log ? error_level : ap_default_loglevel;
  if ((level & APLOG_LEVELMASK) > limit) return;
  char message[8192];
  va_list args;
  va_start(args, fmt);
  // Bounded: a message beyond 8191 bytes is cut and still ends in a null.
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  std::string line;
  // Startup messages are meant for the person at the console and carry no time or level.
  if ((level & APLOG_STARTUP) == 0) line = "[" + timestamp() + "] [" + level_name(level) + "] ";
  // Zero means no error to explain. Otherwise the number and its text come before the message, as
  // in "(2)No such file or directory: ".
  if (status != 0) {
    char reason[256];
    apr_strerror(status, reason, sizeof reason);
    line += "(" + std::to_string(status) + ")" + reason + ": ";
  }
  line += message;
  line += '\n';
  write_line(to_error_log ? error_fd : startup_fd, line);
}

AP_DECLARE(void) ap_open_stderr_log(apr_pool_t* /*p*/) { pmxadm::startup_fd = 2; }

AP_DECLARE(apr_status_t) ap_replace_stderr_log(apr_pool_t* /*p*/, const char* file) {
  std::string host;
  // A path that cannot be mapped to a host path is used as given.
  if (!pmxadm::host_path_of("", file, host)) host = file;
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Kept before logging, whose own system calls may change errno. The message still goes to the
    // old startup log, as startup_fd changes only on success.
    const apr_status_t status = errno;
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_CRIT, status, nullptr, "unable to replace stderr with %s", file);
    return status;
  }
  pmxadm::startup_fd = fd;
  return APR_SUCCESS;
}

}  // extern "C"

/*
 * Tells whether a standard stream is a terminal by asking isatty about the stream's fixed
 * descriptor number.
 */
#include <unistd.h>

#include "winenv/console.h"

namespace winenv {

bool is_console(standard_stream stream) {
  const int fd = stream == standard_stream::input    ? STDIN_FILENO
                 : stream == standard_stream::output ? STDOUT_FILENO
                                                     : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

}  // namespace winenv

// What the sample unpatch libraries share: a line to rvputil's run log
// through the descriptor they are handed, and numbers from the environment.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "unpatch_library.h"

namespace unpatch_sample {

inline void log_line(const UnpatchCallbackBlock* block, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline void log_line(const UnpatchCallbackBlock* block, const char* format, ...) {
  if (block->log_handle <= 0) return;
  char text[1024];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text - 2, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  std::size_t size =
      static_cast<std::size_t>(length) < sizeof text - 2 ? static_cast<std::size_t>(length) : sizeof text - 3;
  text[size++] = '\r';
  text[size++] = '\n';
  const int descriptor = static_cast<int>(block->log_handle);
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(descriptor, text + done, size - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

inline int number_from_environment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

}  // namespace unpatch_sample

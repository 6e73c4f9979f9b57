/*
 * Asks the system for the running program's path and the current directory, returning an empty
 * string when a call fails.
 */
#include "host.h"

#include <unistd.h>
#include <climits>

#include <array>

namespace winenv::posix {

std::string host_executable_path() {
  std::array<char, PATH_MAX> buffer{};
  // readlink writes no terminator, so the returned length bounds the string.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string host_current_directory() {
  std::array<char, PATH_MAX> buffer{};
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

}  // namespace winenv::posix

// raise_on_write.so, preloaded into a program (LD_PRELOAD): the first write
// to a file whose name is $RAISE_ON_WRITE_PREFIX followed by 16 letters and
// digits (a unique working file) raises signal $RAISE_ON_WRITE_SIGNAL in the
// program just before the write is made. Tests use it to interrupt a program
// at a chosen point of its work, the same on any machine.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using write_function = ssize_t (*)(int, const void*, size_t);

bool names_working_file(int fd, const char* prefix) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, static_cast<std::size_t>(length));
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t stem = std::strlen(prefix);
  if (name.size() != stem + 16 || name.compare(0, stem, prefix) != 0) return false;
  for (std::size_t i = stem; i < name.size(); ++i) {
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = reinterpret_cast<write_function>(::dlsym(RTLD_NEXT, "write"));
  static bool raised = false;
  const char* prefix = std::getenv("RAISE_ON_WRITE_PREFIX");
  const char* signal_number = std::getenv("RAISE_ON_WRITE_SIGNAL");
  if (!raised && prefix != nullptr && signal_number != nullptr && names_working_file(fd, prefix)) {
    raised = true;
    ::raise(std::atoi(signal_number));
  }
  return real(fd, buffer, count);
}

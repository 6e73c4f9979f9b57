// qlog2sys.dll: the system-log side of the trace library. Records are sent
// in the classic syslog form "<priority>Mmm dd hh:mm:ss name[pid]: text" to
// the socket $QLOG2_SYSLOG_SOCKET (default /dev/log). Without a listening
// socket a record is dropped, as syslog(3) drops it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "qlog2.h"

namespace {

std::mutex g_mutex;
std::string g_name = "qlog2";
std::string g_source;
int g_facility = 8;
int g_mask = 0xFF;

// The environment is read again for each record, so a change applies from the next one; an empty
// value counts as unset.
std::string socket_path() {
  const char* path = std::getenv("QLOG2_SYSLOG_SOCKET");
  return path != nullptr && *path != '\0' ? path : "/dev/log";
}

void send_record(const std::string& record) {
  // Each record gets a socket of its own, so no descriptor or connection has to be kept between
  // calls.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path();
  // The last byte stays zero from the initialisation, which keeps the path terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::sendto(fd, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
}

}  // namespace

extern "C" {

int QLOG2_SetLogMask(int mask) {
  std::lock_guard guard(g_mutex);
  g_mask = mask;
  return 0;
}

int QLOG2_SetEventSrcName(const char* source) {
  if (source == nullptr || *source == '\0') return -1;
  std::lock_guard guard(g_mutex);
  g_source = source;
  return 0;
}

int QLOG2_OpenSysLog(const char* name, int /*option*/, int facility) {
  std::lock_guard guard(g_mutex);
  if (name != nullptr && *name != '\0') g_name = name;
  g_facility = facility;
  return 0;
}

// Nothing is open between records, so there is nothing to release; the name, facility and mask
// stay in force.
int QLOG2_CloseSysLog(void) { return 0; }

int QLOG2_PutToSysLog(int severity, const char* text) {
  if (text == nullptr || severity < 0 || severity > 7) return -1;
  std::string tag;
  int priority = 0;
  {
    // Settings are copied out under the lock, so formatting and sending run without it.
    std::lock_guard guard(g_mutex);
    // Bit n lets severity n through: a mask of 0x0F passes 0 to 3, while a 4 is dropped and still
    // reported as success.
    if ((g_mask & (1 << severity)) == 0) return 0;
    // A source name, once set, wins over the name given to QLOG2_OpenSysLog.
    tag = g_source.empty() ? g_name : g_source;
    // The low three bits carry the severity: facility 8 with severity 3 gives 11, sent as "<11>".
    priority = (g_facility & ~7) | severity;
  }
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  char head[64];
  std::snprintf(head, sizeof head, "<%d>%s ", priority, stamp);
  send_record(head + tag + "[" + std::to_string(::getpid()) + "]: " + text);
  return 0;
}

}  // extern "C"

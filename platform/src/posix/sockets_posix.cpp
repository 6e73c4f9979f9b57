#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/sockets.h"

namespace winenv {

int socket_startup(std::uint16_t /*version*/) { return 0; }

int socket_cleanup() { return 0; }

int create_socket(int family, int type, int protocol) {
  Descriptor fd(::socket(family, type | SOCK_CLOEXEC, protocol));
  if (!fd) {
    set_last_error_from_errno();
    return -1;
  }
  const int on = 1;
  if (family == AF_INET6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    set_last_error_from_errno();
    return -1;
  }
  // The caller owns the socket from here (the sockets interface hands out
  // plain numbers, as Winsock does).
  return fd.release();
}

}  // namespace winenv

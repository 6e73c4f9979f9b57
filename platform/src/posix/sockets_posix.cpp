#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "winenv/error.h"
#include "winenv/sockets.h"

namespace winenv {

int socket_startup(std::uint16_t /*version*/) { return 0; }

int socket_cleanup() { return 0; }

int create_socket(int family, int type, int protocol) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    set_last_error_from_errno();
    return -1;
  }
  const int on = 1;
  if (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    set_last_error_from_errno();
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace winenv

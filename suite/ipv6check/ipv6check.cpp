/*
 * Tries each step of setting up an IPv6 TCP socket in turn and returns the status of the first
 * that fails, or ipv6_available. The socket calls run between winenv's startup and cleanup.
 */
#include "ipv6check.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "winenv/sockets.h"

namespace nuvix {

namespace {

int check_socket() {
  const int fd = winenv::create_socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) return ipv6_socket_failed;
  int status = ipv6_available;
  const int on = 1;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(23015);
  address.sin6_flowinfo = 0;
  address.sin6_addr = in6addr_any;
  address.sin6_scope_id = 0;
  // The chain stops at the first failure, so status names that step, and every path from here
  // still reaches the close.
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    status = ipv6_keep_alive_failed;
  } else if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    status = ipv6_no_delay_failed;
  } else if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    status = ipv6_bind_failed;
  }
  ::close(fd);
  return status;
}

}  // namespace

int run_nuvixipv6check() {
  if (winenv::socket_startup(0x0202) != 0) return ipv6_startup_failed;
  const int status = check_socket();
  winenv::socket_cleanup();
  return status;
}

}  // namespace nuvix

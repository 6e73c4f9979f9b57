#include "winenv/sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "winenv/error.h"

namespace winenv {
namespace {

// An IPv4 socket on a free port of the wildcard address; its port.
int bind_ipv4(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(SocketsTest, AnIpv6WildcardBindLeavesTheIpv4PortAlone) {
  const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (probe < 0) GTEST_SKIP() << "no IPv6 on this host";
  ::close(probe);
  int holder = -1;
  const int port = bind_ipv4(holder);
  ASSERT_GT(port, 0);
  const int fd = create_socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_GE(fd, 0);
  int only = 0;
  socklen_t size = sizeof only;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &size), 0);
  EXPECT_EQ(only, 1);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  address.sin6_addr = in6addr_any;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
  ::close(fd);
  ::close(holder);
  EXPECT_EQ(create_socket(-1, SOCK_STREAM, 0), -1);
  EXPECT_NE(last_error(), 0u);
}

}  // namespace
}  // namespace winenv

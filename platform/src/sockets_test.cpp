/*
 * Checks that create_socket makes IPv6 sockets that leave IPv4 alone, so a wildcard bind succeeds
 * on a port an IPv4 socket already holds, and that a failed creation returns -1 and sets the last
 * error.
 */
#include "winenv/sockets.h"
#include "winenv/descriptor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "winenv/error.h"

namespace winenv {
namespace {

// An IPv4 socket on a free port of the wildcard address; its port.
int bind_ipv4(Descriptor& fd) {
  fd.reset(::socket(AF_INET, SOCK_STREAM, 0));
  // The port stays zero, so the system picks a free one, and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(SocketsTest, AnIpv6WildcardBindLeavesTheIpv4PortAlone) {
  if (!Descriptor(::socket(AF_INET6, SOCK_STREAM, 0))) GTEST_SKIP() << "no IPv6 on this host";
  Descriptor holder;
  const int port = bind_ipv4(holder);
  ASSERT_GT(port, 0);
  const Descriptor fd(create_socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_TRUE(fd);
  int only = 0;
  socklen_t size = sizeof only;
  ASSERT_EQ(::getsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, &size), 0);
  EXPECT_EQ(only, 1);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  address.sin6_addr = in6addr_any;
  // A socket serving both protocols would claim the IPv4 port too and clash with holder, which is
  // still open.
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
  EXPECT_EQ(create_socket(-1, SOCK_STREAM, 0), -1);
  EXPECT_NE(last_error(), 0u);
}

}  // namespace
}  // namespace winenv

// The socket library. Sockets are the host's BSD sockets, used as they are;
// the library needs no start-up here, so these calls always succeed (the
// version asked for is available).
#pragma once

#include <cstdint>

namespace winenv {

// Starts the socket library for a version (major in the low byte): 0.
int socket_startup(std::uint16_t version);
// Releases it: 0.
int socket_cleanup();

// Creates a socket with the system's defaults: an IPv6 socket serves IPv6
// only (a wildcard bind does not take the IPv4 port too). Returns the host
// descriptor, or -1 with the last error set.
int create_socket(int family, int type, int protocol);

}  // namespace winenv

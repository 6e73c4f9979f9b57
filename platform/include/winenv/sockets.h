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

}  // namespace winenv

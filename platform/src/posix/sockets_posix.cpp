#include "winenv/sockets.h"

namespace winenv {

int socket_startup(std::uint16_t /*version*/) { return 0; }

int socket_cleanup() { return 0; }

}  // namespace winenv

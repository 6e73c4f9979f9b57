// nuvixipv6check: tells by its exit status whether an IPv6 TCP socket can be
// created, given keep-alive and no-delay, and bound to [::]:23015.
#pragma once

namespace nuvix {

enum ipv6_status : int {
  ipv6_available = 0,
  ipv6_no_delay_failed = 248,
  ipv6_keep_alive_failed = 250,
  ipv6_startup_failed = 252,
  ipv6_bind_failed = 253,
  ipv6_socket_failed = 254,
};

int run_nuvixipv6check();

}  // namespace nuvix

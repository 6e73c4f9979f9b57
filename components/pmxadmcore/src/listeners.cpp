/*
 * Opens the listening sockets of a configuration and hands them from one generation to the next.
 * Sockets live in two lists of the core state: `listeners` for the running generation and
 * `carried` for those kept from the one before. At the end of a generation the list is moved to
 * `carried`; open_listeners() then takes back each socket whose key matches a configured address
 * and binds only the missing ones. A descriptor closes when its entry is destroyed, so dropping an
 * entry from a list is what closes a socket.
 */
#include "listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "core_state.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"
#include "winenv/descriptor.h"

namespace pmxadm {
namespace {

constexpr int backlog = 511;

// Gives a listening socket, or an empty descriptor when any of socket, bind and listen fails.
winenv::Descriptor bind_socket(int family, const sockaddr* address, socklen_t length, bool dual_stack) {
  winenv::Descriptor fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (family == AF_INET6) {
    // Set explicitly, since the default is a system setting. An IPv6 address given by name takes
    // IPv6 only, which leaves the same port free for a separate IPv4 socket.
    const int v6only = dual_stack ? 0 : 1;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  if (::bind(fd.get(), address, length) != 0 || ::listen(fd.get(), backlog) != 0) return {};
  return fd;
}

// A socket for the address: empty with errno set on failure. A port alone
// means every address: IPv6 and IPv4 together where the host has IPv6.
winenv::Descriptor open_socket(const listen_address& address) {
  const auto port = htons(static_cast<std::uint16_t>(address.port));
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = port;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = port;
  if (address.host.empty()) {
    v6.sin6_addr = in6addr_any;
    winenv::Descriptor fd = bind_socket(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, true);
    // Falls back to IPv4 only for errors that can mean the host has no usable IPv6. Others, such
    // as EADDRINUSE, are returned as they are, so a port taken by another program is reported and
    // not half served.
    if (fd || (errno != EAFNOSUPPORT && errno != EPERM && errno != EACCES && errno != EADDRNOTAVAIL)) return fd;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind_socket(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, false);
  }
  // The host is tried as a numeric IPv4 address and otherwise read as IPv6; no name is looked up.
  if (inet_pton(AF_INET, address.host.c_str(), &v4.sin_addr) == 1)
    return bind_socket(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, false);
  inet_pton(AF_INET6, address.host.c_str(), &v6.sin6_addr);
  return bind_socket(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, false);
}

}  // namespace

std::string listener_key(const listen_address& address) { return address.host + "|" + std::to_string(address.port); }

bool open_listeners(const pmx_settings& settings) {
  core_state& state = core();
  for (const auto& address : settings.listens) {
    const std::string key = listener_key(address);
    auto kept =
        std::find_if(state.carried.begin(), state.carried.end(), [&](const listener& l) { return l.key == key; });
    if (kept != state.carried.end()) {
      state.listeners.push_back(std::move(*kept));
      // The entry was emptied by the move, so erasing it closes nothing, and the clear() below no
      // longer reaches this socket.
      state.carried.erase(kept);
      continue;
    }
    winenv::Descriptor fd = open_socket(address);
    if (!fd) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not listen on %s",
                   address.text.c_str());
      return false;
    }
    state.listeners.push_back({key, std::move(fd)});
  }
  state.carried.clear();  // closes the sockets no longer named
  return true;
}

void close_listeners() { core().listeners.clear(); }

}  // namespace pmxadm

extern "C" {

// The index of the ending generation is carried over to the next one.
AP_DECLARE(void) pmx_copy_remove_index_file(apr_pool_t* /*pconf*/) {
  auto& state = pmxadm::core();
  // The descriptors are moved, so the sockets stay open and keep queueing connections while no
  // generation runs.
  state.carried.insert(state.carried.end(), std::make_move_iterator(state.listeners.begin()),
                       std::make_move_iterator(state.listeners.end()));
  state.listeners.clear();
}

// Carried sockets that the new configuration no longer names are closed.
AP_DECLARE(void) pmx_remove_unused_index_file(apr_pool_t* /*pconf*/) {
  auto& state = pmxadm::core();
  // With no settings no address counts as named, and every carried socket is closed.
  const pmx_settings* settings = state.settings;
  std::vector<pmxadm::listener> kept;
  for (auto& l : state.carried) {
    const bool named =
        settings != nullptr && std::any_of(settings->listens.begin(), settings->listens.end(),
                                           [&](const auto& a) { return pmxadm::listener_key(a) == l.key; });
    if (named) kept.push_back(std::move(l));
  }
  state.carried = std::move(kept);  // the others' sockets close here
}

}  // extern "C"

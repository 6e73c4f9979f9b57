#include "acceptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core_state.h"
#include "start_thread.h"

namespace pmxadm {
namespace {

// How long the thread waits before looking again when it may not accept
// (MaxClients or the connection ceiling reached, or the process out of
// descriptors or memory).
constexpr int retry_milliseconds = 10;

bool out_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

acceptor::acceptor(std::vector<target> targets, int max_clients, int max_connections)
    : targets_(std::move(targets)), max_clients_(max_clients), max_connections_(max_connections) {}

bool acceptor::full() const {
  const core_state& state = core();
  const int open = state.open_connections.load();
  return open >= max_connections_ || open - state.heading_connections.load() >= max_clients_;
}

acceptor::~acceptor() { stop(); }

bool acceptor::start() {
  wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd_) return false;
  return start_thread(thread_, [this] { run(); });
}

void acceptor::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
  thread_.join();
}

void acceptor::run() {
  std::vector<pollfd> watched;
  watched.push_back({wake_fd_.get(), POLLIN, 0});
  for (const target& t : targets_) watched.push_back({t.listen_fd, POLLIN, 0});
  for (;;) {
    // At MaxClients only the wake-up channel is watched; new connections
    // wait in the backlog until one closes.
    const bool full = this->full();
    const nfds_t count = full ? 1 : watched.size();
    const int ready = ::poll(watched.data(), count, full ? retry_milliseconds : -1);
    if (ready < 0 && errno != EINTR) return;
    if (watched[0].revents != 0) return;
    if (full || ready <= 0) continue;
    for (nfds_t i = 1; i < count; ++i) {
      if (watched[i].revents != 0) accept_from(targets_[i - 1]);
    }
  }
}

// Takes what one socket has waiting, up to the limit.
void acceptor::accept_from(const target& t) {
  core_state& state = core();
  while (!full()) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(t.listen_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (out_of_resources(errno)) ::poll(nullptr, 0, retry_milliseconds);
      return;  // nothing waiting, or a connection that went away before it was taken
    }
    ++state.open_connections;
    ++state.heading_connections;
    ++t.counts->open;
    ++t.counts->heading;
    ++t.counts->pending;
    // The daemon closes the socket itself when it cannot take it.
    if (MHD_add_connection(t.daemon, fd, reinterpret_cast<sockaddr*>(&address), length) != MHD_YES) {
      --t.counts->pending;
      --t.counts->heading;
      --t.counts->open;
      --state.heading_connections;
      --state.open_connections;
    }
  }
}

}  // namespace pmxadm

// One generation of the processing model: a libmicrohttpd daemon (an epoll
// thread pool) per listening socket, all serving one site, fed by one
// accepting thread. A graceful restart ends a generation in two steps: it
// stops accepting at once, so the next generation can take the new
// connections, and it goes on serving what it took until that is done; only
// then are its daemons stopped. The generation owns its site, so the
// configuration pool of the next pass can be cleared under it.
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "acceptor.h"
#include "pmxadmcore/ap_base.h"
#include "site.h"

namespace pmxadm {

class generation {
 public:
  explicit generation(std::shared_ptr<const site> serving);
  ~generation();  // stops what still runs
  generation(const generation&) = delete;
  generation& operator=(const generation&) = delete;

  // A daemon per socket of the listener index and the accepting thread;
  // false after logging (whatever was started is stopped again).
  bool start(const pmx_settings& settings, const server_rec* s);

  // Takes no more connections; the ones taken are served on. The answers
  // from now on close their connections.
  void stop_accepting();

  // True when nothing taken is left to serve: no connection still to begin
  // its first request (a silent one is dropped after the Timeout) and no
  // request in progress. Connections idle between requests do not count.
  bool done() const;
  // True when no request is in progress, whatever else is open.
  bool idle() const;

  // Stops the daemons; connections still open are closed.
  void stop();

 private:
  std::shared_ptr<const site> site_;
  std::vector<MHD_Daemon*> daemons_;
  std::unique_ptr<acceptor> accepting_;
};

}  // namespace pmxadm

// Taking connections from the listening sockets and handing them to the
// generation's daemons. The server accepts itself instead of letting each
// daemon do it, because a graceful restart must know when the last
// connection has been taken: a daemon told to stop accepting can still be
// in the middle of an accept, and that connection would then be closed
// with the daemon before its first request is read. Once stop() returns,
// nothing more is accepted and every connection taken so far is counted
// (connection_counts::pending until a daemon takes it up).
#pragma once

#include <microhttpd.h>

#include <thread>
#include <vector>

#include "connection_counts.h"
#include "winenv/descriptor.h"

namespace pmxadm {

class acceptor {
 public:
  struct target {
    int listen_fd;
    MHD_Daemon* daemon;
    connection_counts* counts;  // of the daemon's generation
  };

  // Accepts from every target's socket into its daemon while fewer than
  // max_clients connections that have sent a whole request head are open in
  // the process, in every generation still serving, and fewer than
  // max_connections in all (others wait in the socket's backlog).
  // Connections still sending their first head are not held against
  // max_clients: the head deadline (head_watch.h) ends them.
  acceptor(std::vector<target> targets, int max_clients, int max_connections);
  ~acceptor();
  acceptor(const acceptor&) = delete;
  acceptor& operator=(const acceptor&) = delete;

  // False (errno set) when the thread or its wake-up channel cannot be made.
  bool start();
  // Returns once the accepting thread has ended. Idempotent.
  void stop();

 private:
  void run();
  void accept_from(const target& t);
  bool full() const;

  std::vector<target> targets_;
  int max_clients_;
  int max_connections_;
  winenv::Descriptor wake_fd_;
  std::thread thread_;
};

}  // namespace pmxadm

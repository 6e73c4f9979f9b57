// Connections still sending the head of their first request, watched
// against RequestReadTimeout: a client gets `seconds` to send the whole
// head, one more second for every `min_rate` bytes it sends, at most
// `max_seconds` in all; then its connection is closed. Such connections do
// not count against MaxClients (a client that dribbles its head a byte at a
// time costs a descriptor and a little memory, no worker), so it is this
// deadline, not the connection limit, that keeps them from piling up.
// A thread looks at them a few times a second; the connection is closed
// with shutdown(), which the HTTP library then sees as the client leaving.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace pmxadm {

struct head_limits {
  int seconds = 20;      // 0: no deadline
  int max_seconds = 40;  // with min_rate: the most the deadline grows to
  int min_rate = 500;    // bytes a second that extend the deadline; 0: none
};

// Part of a connection's own state.
struct watched_head {
  int fd = -1;
  // The client's address and port as the connection was taken up: the
  // descriptor is shut only while it still names that peer.
  sockaddr_storage peer{};
  socklen_t peer_length = 0;
  std::int64_t since_microseconds = 0;  // when the connection was taken up
  std::atomic<bool> reading{true};      // the first request's head is not whole yet
  bool shut = false;                    // closed by the watch (its thread only)
};

class head_watch {
 public:
  head_watch() = default;
  ~head_watch();
  head_watch(const head_watch&) = delete;
  head_watch& operator=(const head_watch&) = delete;

  void set_limits(const head_limits& limits) { limits_ = limits; }
  // False (errno set) when the thread cannot be made; no thread is needed
  // without a deadline.
  bool start();
  // Returns once the thread has ended. Idempotent.
  void stop();

  // Called on the connection's thread when it is taken up, and when it
  // closes, before its socket is closed (so the watch never shuts a
  // descriptor number that has passed on to another connection).
  void add(watched_head* head);
  void remove(watched_head* head);

  // The deadline of a head `elapsed` seconds old of which `received` bytes
  // came: true when it has passed.
  static bool overdue(const head_limits& limits, double elapsed, std::uint64_t received);
  // The clock of since_microseconds (steady).
  static std::int64_t now_microseconds();

 private:
  void run();
  void look();

  head_limits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<watched_head*> heads_;
  std::thread thread_;
};

}  // namespace pmxadm

/*
 * Shuts down connections whose first request head takes too long to arrive. One thread wakes at a
 * fixed interval, walks the registered heads and compares the time each has taken with what its
 * received bytes allow. The set holds plain pointers guarded by the mutex, so a head must be
 * removed before it is destroyed.
 */
#include "head_watch.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstring>

#include "start_thread.h"

namespace pmxadm {
namespace {

// How often the heads are looked at: a deadline is met to within this.
constexpr auto look_interval = std::chrono::milliseconds(250);

// Gives 0 when the kernel does not report the counter, which leaves a head just its base time.
std::uint64_t received_bytes(int fd) {
  struct tcp_info info {};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  if (length < offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
  return info.tcpi_bytes_received;
}

// Guards against a descriptor number that by now belongs to another connection.
bool same_peer(const watched_head& head) {
  sockaddr_storage now{};
  socklen_t length = sizeof now;
  return ::getpeername(head.fd, reinterpret_cast<sockaddr*>(&now), &length) == 0 && length == head.peer_length &&
         std::memcmp(&now, &head.peer, length) == 0;
}

}  // namespace

head_watch::~head_watch() { stop(); }

std::int64_t head_watch::now_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// With 20 seconds, at most 40, and a rate of 500, 5200 bytes allow 20 + 10 = 30 seconds, while
// 15000 would allow 50 and are capped at 40.
bool head_watch::overdue(const head_limits& limits, double elapsed, std::uint64_t received) {
  if (limits.seconds <= 0) return false;
  double allowed = limits.seconds;
  if (limits.min_rate > 0 && limits.max_seconds > limits.seconds) {
    // Whole seconds on purpose: one second more for every MinRate bytes.
    // NOLINTNEXTLINE(bugprone-integer-division)
    allowed += static_cast<double>(received / static_cast<std::uint64_t>(limits.min_rate));
    if (allowed > limits.max_seconds) allowed = limits.max_seconds;
  }
  return elapsed >= allowed;
}

bool head_watch::start() {
  if (limits_.seconds <= 0) return true;
  return start_thread(thread_, [this] { run(); });
}

void head_watch::stop() {
  if (!thread_.joinable()) return;
  {
    // Set under the mutex so that run() cannot miss it between its test and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void head_watch::add(watched_head* head) {
  std::lock_guard<std::mutex> lock(mutex_);
  heads_.insert(head);
}

void head_watch::remove(watched_head* head) {
  std::lock_guard<std::mutex> lock(mutex_);
  heads_.erase(head);
}

void head_watch::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, look_interval);
    if (!stopping_) look();
  }
}

// Under the lock: no connection can close meanwhile.
void head_watch::look() {
  const std::int64_t now = now_microseconds();
  for (watched_head* head : heads_) {
    if (head->shut || !head->reading.load()) continue;
    const double elapsed = static_cast<double>(now - head->since_microseconds) / 1e6;
    // No head gets less than the base time, so younger ones are spared the system call.
    if (elapsed < limits_.seconds) continue;
    if (!overdue(limits_, elapsed, received_bytes(head->fd))) continue;
    // Marked even when the peer differs, so the head is not examined again.
    head->shut = true;
    if (same_peer(*head)) ::shutdown(head->fd, SHUT_RDWR);
  }
}

}  // namespace pmxadm

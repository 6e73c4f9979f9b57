// Starting a worker thread where failure is a result, not an exception: the
// core's start-up reports a failed start through errno like its other
// system calls, and an exception must not cross its C interface.
#pragma once

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace pmxadm {

// Runs `body` on `thread`. False with errno set when the system gives no
// thread.
template <class Body>
bool start_thread(std::thread& thread, Body&& body) {
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
  return true;
}

}  // namespace pmxadm

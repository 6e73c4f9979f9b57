// The unpatch helper: loads one unpatch library, then calls its functions
// as rvputil asks, until rvputil says to end or goes away.
#include <cstdlib>

#include "unpatch_host.h"
#include "unpatch_host_protocol.h"
#include "unpatch_library.h"
#include "winenv/error.h"
#include "winenv/library.h"
#include "winenv/process.h"

namespace rvputil {
namespace {

namespace protocol = host_protocol;

// True only when the whole message went out. Messages carry no length or marker, so after a short
// write the two ends could not find their place again.
bool send(winenv::Pipe& pipe, std::int32_t kind, std::int32_t value) {
  const protocol::message out{kind, value};
  std::size_t written = 0;
  return winenv::write_pipe(pipe, &out, sizeof out, written) && written == sizeof out;
}

// The end of the pipe and a part message both give false, which ends the helper's request loop
// when rvputil goes away.
bool receive(winenv::Pipe& pipe, protocol::message& in) {
  std::size_t got = 0;
  return winenv::read_pipe(pipe, &in, sizeof in, got) && got == sizeof in;
}

}  // namespace

// Returns 2 when the arguments or the pipe cannot be used or a start-up message cannot be sent, 1
// when a load or lookup failure was reported, and 0 once the request loop ends, for whatever
// reason.
int run_unpatch_host(int argc, char** argv) {
  if (argc != protocol::arg_count) return 2;
  winenv::ignore_broken_pipe_signal();
  winenv::Pipe pipe = winenv::open_named_pipe(argv[protocol::arg_pipe]);
  if (!pipe) return 2;

  winenv::Library library = winenv::load_library(argv[protocol::arg_library]);
  // The error code is read while the arguments are evaluated, before send's own pipe calls could
  // replace it.
  if (!library) return send(pipe, protocol::load_failed, static_cast<std::int32_t>(winenv::last_error())) ? 1 : 2;
  unpatch_before_function before = nullptr;
  unpatch_after_function after = nullptr;
  if (*argv[protocol::arg_before] != '\0') {
    before = reinterpret_cast<unpatch_before_function>(winenv::get_proc_address(library, argv[protocol::arg_before]));
    if (before == nullptr) return send(pipe, protocol::before_missing, 0) ? 1 : 2;
  }
  if (*argv[protocol::arg_after] != '\0') {
    after = reinterpret_cast<unpatch_after_function>(winenv::get_proc_address(library, argv[protocol::arg_after]));
    if (after == nullptr) return send(pipe, protocol::after_missing, 0) ? 1 : 2;
  }
  if (!send(pipe, protocol::ready, 0)) return 2;

  // The one block serves both calls, so a field the before function changes stays changed for the
  // after function. Its texts point into argv, which lasts as long as the process.
  UnpatchCallbackBlock block{};
  block.install_dir = argv[protocol::arg_install_dir];
  block.product_ini = argv[protocol::arg_product_ini];
  block.patch_version = argv[protocol::arg_patch_version];
  block.previous_version = argv[protocol::arg_previous_version];
  block.progress_window = static_cast<uintptr_t>(std::strtoull(argv[protocol::arg_window], nullptr, 10));
  block.log_handle = static_cast<intptr_t>(std::strtoll(argv[protocol::arg_log], nullptr, 10));

  protocol::message request;
  while (receive(pipe, request)) {
    // A function that was not named is never asked for; 0 keeps the
    // conversation going should it be.
    std::int32_t result = 0;
    if (request.kind == protocol::call_before && before != nullptr) {
      result = before(&block);
    } else if (request.kind == protocol::call_after && after != nullptr) {
      result = after(&block, request.value);
    } else if (request.kind != protocol::call_before && request.kind != protocol::call_after) {
      // quit, or a kind not known here, ends the loop without an answer.
      break;
    }
    if (!send(pipe, protocol::result, result)) break;
  }
  return 0;
}

}  // namespace rvputil

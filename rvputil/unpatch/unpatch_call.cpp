// The worker thread of a library call, and the report of its result.
#include "unpatch_call.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "message_box.h"
#include "run_log.h"
#include "version_files.h"

namespace rvputil {
namespace {

// Runs a library call either directly or on a worker thread, and turns a failing result into a
// box. While the worker runs, this thread handles window messages about every 20 milliseconds, so
// a long call does not freeze the windows.
constexpr auto pump_interval = std::chrono::milliseconds(20);

int run_call(const std::function<int()>& call, bool window_response) {
  if (!window_response) return call();
  std::atomic<bool> done{false};
  int result = 0;
  std::thread worker;
  try {
    worker = std::thread([&] {
      result = call();
      // Set after result is written; the waiting loop ends on this flag, and join() then completes
      // before result is read.
      done.store(true);
    });
  } catch (const std::system_error&) {
    return call_thread_failed;
  }
  while (!done.load()) {
    winenv::user_interface().pump_messages();
    std::this_thread::sleep_for(pump_interval);
  }
  worker.join();
  return result;
}

}  // namespace

int call_before(UnpatchHost& library, bool window_response) {
  return run_call([&library] { return library.call_before(); }, window_response);
}

int call_after(UnpatchHost& library, int status, bool window_response) {
  return run_call([&library, status] { return library.call_after(status); }, window_response);
}

void report_library_result(winenv::window_handle owner, const std::string& product_ini, int result,
                           string_id fallback) {
  // Zero and negative results, such as call_thread_failed, are not looked up in PRODUCT.INI and go
  // straight to the fallback string.
  if (result > 0) {
    if (const auto text = product_code_text(product_ini, result)) {
      log_text("%s\r\n", text->c_str());
      literal_box(owner, *text, text_error, winenv::mb_iconerror);
      return;
    }
  }
  error_box(owner, fallback, text_error, winenv::mb_iconerror, result);
}

}  // namespace rvputil

// Calling an unpatch library's before or after function, and telling the
// user when it fails.
#pragma once

#include <string>

#include "string_table.h"
#include "unpatch_host.h"
#include "winenv/user_interface.h"

namespace rvputil {

inline constexpr int call_thread_failed = -2;

// Runs the call. With window_response the call runs on a worker thread
// while this (the window's) thread keeps handling the windows' messages
// until the worker ends; call_thread_failed when no thread could be
// started. Without it, the call runs on this thread.
int call_before(UnpatchHost& library, bool window_response);
int call_after(UnpatchHost& library, int status, bool window_response);

// A result above 0 that PRODUCT.INI's [!dllcode] has a text for shows that
// text (caption "Error"); any other shows string `fallback` (5 or 6) with
// the number. Both go to the run log.
void report_library_result(winenv::window_handle owner, const std::string& product_ini, int result, string_id fallback);

}  // namespace rvputil

// The messages between rvputil and its unpatch helper: two 32-bit numbers
// each (a kind and a value), in this machine's byte order, over a named pipe
// that only the two ends' account can open.
#pragma once

#include <cstdint>

namespace rvputil::host_protocol {

struct message {
  std::int32_t kind = 0;
  std::int32_t value = 0;
};

// Helper to rvputil, once, after loading.
inline constexpr std::int32_t ready = 1;
inline constexpr std::int32_t load_failed = 2;  // value: the loader's error code
inline constexpr std::int32_t before_missing = 3;
inline constexpr std::int32_t after_missing = 4;
// Helper to rvputil, after each call.
inline constexpr std::int32_t result = 5;  // value: the function's result

// rvputil to helper.
inline constexpr std::int32_t call_before = 11;
inline constexpr std::int32_t call_after = 12;  // value: the status
inline constexpr std::int32_t quit = 13;

// Argument vector of the helper, after the program name.
enum argument : int {
  arg_pipe,
  arg_library,
  arg_before,
  arg_after,
  arg_install_dir,
  arg_product_ini,
  arg_patch_version,
  arg_previous_version,
  arg_window,
  arg_log,
  arg_count,
};

}  // namespace rvputil::host_protocol

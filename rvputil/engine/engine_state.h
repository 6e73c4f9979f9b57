// The engine's run-wide state, shared by its files (not by its users, who
// go through engine.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"

namespace rvputil::detail {

struct DelayedOperation {
  std::string source;
  std::string target;  // empty for a deletion
  char kind = 'C';     // 'C' replace the target by the source, 'D' delete the source
};

struct EngineState {
  progress_notifier notifier = nullptr;
  error_reporter reporter = nullptr;
  bool delay_write = false;
  std::string install_dir;  // also where the restart-time copies go
  int total = 0;
  int processed = 0;
  std::optional<std::vector<DelayedOperation>> queue;
  engine_phase phase = phase_uninstalling;
  bool restart_needed = false;
  bool no_check_module_block = false;
  bool delay_write_option = false;
  std::int32_t entry_number = 0;  // #ENTRY of the PATCH.CSV read last
  winenv::window_handle progress_window = winenv::no_window;
  bool first_update_of_phase = true;
  int restore_failures = 0;  // errors reported while restoring, for the whole run
};

EngineState& engine_state();

int report(int code, const std::string& path);
void notify(const std::string& target, char operation, const std::string& source);

}  // namespace rvputil::detail

// Small facts about the host process shared by the POSIX bodies.
#pragma once

#include <string>

namespace winenv::posix {

// The running program's file, host form (empty if unknown).
std::string host_executable_path();

// The current directory, host form (empty if unknown).
std::string host_current_directory();

}  // namespace winenv::posix

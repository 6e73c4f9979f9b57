// Writing a file so that it is never seen half written, through the run's
// file operations: the content goes to
// a staging file beside the target ("<target>.~rvpnew"), is flushed to disk,
// gets the target's times and attributes, and is then renamed over the
// target in one step. A staging file left by a killed run is removed before
// the next one is written.
#pragma once

#include <cstdint>
#include <string>

#include "file_operations.h"

namespace rvputil {

inline constexpr const char* staging_suffix = ".~rvpnew";

// Copies source over target as above: the target's creation, last-access and
// last-write times are the source's last-write time, its attributes exactly
// `attributes`. Returns null on success, else the label of the step that
// failed ("CopyFile" for writing the copy, replace_label for putting it in
// place), with the last-error value of that failure.
const char* install_copy(FileOperations& files, const std::string& source, const std::string& target,
                         std::uint32_t attributes, const char* replace_label);

// Sets a copy's last-access time to its last-write time.
bool give_copy_times(FileOperations& files, const std::string& path);

// Clears the read-only attribute when `attributes` has it.
bool clear_read_only(FileOperations& files, const std::string& path, std::uint32_t attributes);

// Deletes a file of ours, read-only or not; failures are ignored.
void discard_file(FileOperations& files, const std::string& path);

}  // namespace rvputil

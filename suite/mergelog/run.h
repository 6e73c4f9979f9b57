// The run of nuvixmergelog: configuration files, merges into the work file,
// the sort into the output file, and the end with its message and status.
#pragma once

#include <string>
#include <vector>

namespace mergelog {

// Returns the exit status: 0 or 255.
int run_nuvixmergelog(const std::vector<std::string>& arguments);

// The end of a run that ran out of memory: ZVCS15142-E, then the failure
// message; returns 255.
int fail_for_memory();

}  // namespace mergelog

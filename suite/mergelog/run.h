// The run of nuvixmergelog: configuration files, merges into the work file,
// the sort into the output file, and the end with its message and status.
#pragma once

#include <string>
#include <vector>

namespace mergelog {

// Returns the exit status: 0 or 255.
int run_nuvixmergelog(const std::vector<std::string>& arguments);

}  // namespace mergelog

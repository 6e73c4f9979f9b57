// btkilljob serverName
#pragma once

namespace batch {

// Runs the command; returns its exit status: 0 stopped on request, 1 the
// server was stopped by force, 2 any other failure.
int run_btkilljob(int argc, const char* const* argv);

}  // namespace batch

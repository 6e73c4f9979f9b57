// pmxserveredit {-add|-check|-delete} servername: adds a further web server
// (its directories, a configuration file from the template, its Windows
// service and registry entries), checks that one is complete, or deletes it.
#pragma once

namespace web {

// Returns the exit status: 0 success, 1 usage, 2 a file or directory
// operation failed, 3 memory, 4 a service operation failed, 5 (-check) the
// server is not completely set up, 6 a registry operation, the program path
// or the audit library.
int run_pmxserveredit(int argc, const char* const* argv);

}  // namespace web

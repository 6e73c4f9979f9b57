// pmxconfigedit servername infile [outfile]: applies an instruction file to
// a web server's rovedo.conf (add default log formats, delete, edit, view),
// keeping a backup, and writes viewed values to the output file.
#pragma once

namespace web {

// Returns the exit status: 0 success, 1 usage, 2 a file failed, 3 memory,
// 4 the instruction file is malformed, 6 the program path or the audit
// library.
int run_pmxconfigedit(int argc, const char* const* argv);

}  // namespace web

// pmxadmind: the administration web server's start-up. It parses the
// command line, runs the configuration passes and hands each generation to
// the core's processing model; everything else lives in pmxadmcore.
#pragma once

namespace web {

// The process's exit status.
int run_pmxadmind(int argc, const char* const* argv);

}  // namespace web

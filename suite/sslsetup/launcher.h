// nuvixsslsetup: sets NUVIX_HOME, QLOGLIB_CLASS and QLOGLIB_PATH from the
// suite's registry values, runs the SSL set-up script
// <InstallPath>\bin\exec\nuvixsslsetupexec.bat with the command's arguments
// and ends with its exit status (255 when it could not be run).
#pragma once

#include <string>
#include <vector>

namespace nuvix {

// Each argument as the script's command line carries it: in double quotes,
// a backslash before every double quote inside.
std::string quote_argument(const std::string& argument);

// The script's command line: the quoted script path and each quoted
// argument, each followed by a blank.
std::string script_command_line(const std::string& script, const std::vector<std::string>& arguments);

int run_nuvixsslsetup(int argc, const char* const* argv);

}  // namespace nuvix

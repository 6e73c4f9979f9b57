// btexecjob serverName [Java options ...] class-name [args ...]
#pragma once

#include <string>
#include <vector>

#include "execjob_request.h"

namespace batch {

enum class parse_result { ok, usage, too_long };

// Fills the request's argument area and count from the arguments after the
// server name; *class_name gets the application's class.
parse_result parse_execjob_arguments(const std::vector<std::string>& arguments, execjob_request& request,
                                     std::string* class_name);

// Runs the command; returns its exit status.
int run_btexecjob(int argc, const char* const* argv);

}  // namespace batch

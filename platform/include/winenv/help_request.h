// Help and version as people ask for them on any system: "--help", "-h" or
// "/?" for a program's usage and "--version" for its version, each given as
// the program's only argument.
//
// A program checks for such a request before it acts on its command line, so
// a help word is never taken for a server name or a file. A word that the
// program's own command line already gives a meaning (pmxadmind's "-h") is
// passed in `taken` and is then no request.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace winenv {

enum class help_request { none, usage, version };

// The request that the command line makes; none unless argv holds exactly one
// argument after the program's name and that argument is one of the words.
help_request find_help_request(int argc, const char* const* argv, std::initializer_list<std::string_view> taken = {});
// The same for the arguments after the program's name.
help_request find_help_request(const std::vector<std::string>& arguments,
                               std::initializer_list<std::string_view> taken = {});

// True for "--help", "-h", "/?" and "--version".
bool is_help_word(std::string_view word);

// The suite's version ("0.1.0").
const char* suite_version();

// Answers a request on standard output: the usage text as given (whole lines),
// or "<program> (Velmora suite) <version>" and a line feed. Returns the exit
// status: 0, or 1 when standard output could not be written.
int answer_help_request(help_request request, std::string_view program, std::string_view usage);

}  // namespace winenv

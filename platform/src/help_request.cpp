// The help and version words and their answer. The version comes from the
// build (SUITE_VERSION), so every program reports the one the package has.
#include "winenv/help_request.h"

#include <cstdio>

namespace winenv {

// Decides whether a command line consists of just a help or version word, and prints the answer.
// The argc/argv form passes its one argument to the vector form, where a word listed in taken
// stays the program's own. The result goes on to answer_help_request, whose 0 or 1 suits an exit
// code.
bool is_help_word(std::string_view word) {
  return word == "--help" || word == "-h" || word == "/?" || word == "--version";
}

help_request find_help_request(const std::vector<std::string>& arguments,
                               std::initializer_list<std::string_view> taken) {
  if (arguments.size() != 1 || !is_help_word(arguments[0])) return help_request::none;
  for (const std::string_view own : taken) {
    if (arguments[0] == own) return help_request::none;
  }
  return arguments[0] == "--version" ? help_request::version : help_request::usage;
}

help_request find_help_request(int argc, const char* const* argv, std::initializer_list<std::string_view> taken) {
  // argc counts the program name, so 2 means exactly one argument.
  if (argc != 2 || argv[1] == nullptr) return help_request::none;
  return find_help_request(std::vector<std::string>{argv[1]}, taken);
}

const char* suite_version() { return SUITE_VERSION; }

int answer_help_request(help_request request, std::string_view program, std::string_view usage) {
  if (request == help_request::version) {
    // A string_view need not end in a null byte, so the length is passed along.
    std::printf("%.*s (Velmora suite) %s\n", static_cast<int>(program.size()), program.data(), suite_version());
  } else if (request == help_request::usage) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
  }
  // Output is buffered, so a failed write may only show at the flush; a request of none prints
  // nothing and still gets this result.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace winenv

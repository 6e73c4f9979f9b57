/*
 * Answers a help request with the usage text, and otherwise runs the check and makes its status
 * the exit status of the process.
 */
#include "ipv6check.h"
#include "winenv/help_request.h"

namespace {

constexpr const char* usage =
    "Usage: nuvixipv6check\n"
    "Tells by its exit status whether an IPv6 TCP socket can be created, configured and bound:\n"
    "0 when it can; 248, 250, 252, 253 or 254 when a step fails.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "nuvixipv6check", usage);
  return nuvix::run_nuvixipv6check();
}

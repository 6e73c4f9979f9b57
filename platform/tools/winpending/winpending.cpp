/*
 * Prints or carries out the pending operations and turns the result into an exit status. Both
 * commands word an operation through describe, so a listed line and its later outcome read the
 * same. Results go to out and failures to err.
 */
#include "winpending.h"

#include <ostream>

#include "winenv/error.h"
#include "winenv/pending_moves.h"

namespace winpending {
namespace {

// An empty target marks a deletion.
std::string describe(const winenv::pending_move& move) {
  if (move.target.empty()) return "delete \"" + move.source + "\"";
  return "move \"" + move.source + "\" to \"" + move.target + "\"" + (move.replace_existing ? " (replace)" : "");
}

// Falls back to "error N" when the code has no message text. Trailing line ends are stripped so
// that the caller's line stays whole.
std::string error_text(std::uint32_t code) {
  auto text = winenv::format_message(code).value_or("error " + std::to_string(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

int registry_failure(std::ostream& err) {
  err << "ERROR: cannot read or rewrite the pending operations: " << error_text(winenv::last_error()) << '\n';
  return 1;
}

int list(std::ostream& out, std::ostream& err) {
  std::vector<winenv::pending_move> moves;
  if (!winenv::read_pending_moves(moves)) return registry_failure(err);
  for (const auto& move : moves) out << describe(move) << '\n';
  return 0;
}

int apply(std::ostream& out, std::ostream& err) {
  std::vector<winenv::pending_outcome> outcomes;
  const bool rewritten = winenv::apply_pending_moves(outcomes);
  int status = 0;
  // One failed operation sets the status but does not stop the report of the others.
  for (const auto& outcome : outcomes) {
    if (outcome.done) {
      out << "done: " << describe(outcome.move) << '\n';
    } else {
      err << "ERROR: cannot " << describe(outcome.move) << ": " << error_text(outcome.error) << '\n';
      status = 1;
    }
  }
  // The outcomes are already printed here, so a failed rewrite adds its own error after them.
  return rewritten ? status : registry_failure(err);
}

}  // namespace

int run_winpending(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty() || (arguments.size() == 1 && arguments[0] == "list")) return list(out, err);
  if (arguments.size() == 1 && arguments[0] == "apply") return apply(out, err);
  err << "ERROR: usage: winpending [list | apply]\n";
  return 1;
}

}  // namespace winpending

// rvputil's side of the unpatch helper: start it, wait for its answers
// within the time limit, and stop it.
#include "unpatch_host.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "run_log.h"
#include "unpatch_host_protocol.h"
#include "winenv/environment.h"
#include "winenv/error.h"
#include "winenv/path.h"

namespace rvputil {
namespace {

namespace protocol = host_protocol;

// Runs an unpatch library in a separate helper process, so that a crash or hang there does not
// take this program along. start launches the helper with its settings as arguments, waits for it
// to connect to a named pipe and reads one message saying how the loading went. After that each
// call sends one command and waits for one result. When no proper answer comes, lost closes the
// pipe and the process, and later calls find the pipe unconnected and give call_abended until
// start succeeds again.
constexpr const char* host_program = "rvputil_unpatch_host";
constexpr std::uint32_t default_time_limit = 600;
// The longest single wait on the pipe. Waiting in short slices lets the loops look at the
// deadline, and at whether the helper still runs, about ten times a second.
constexpr std::uint32_t slice_ms = 100;

// The helper is expected beside this program: "C:\App\rvputil.exe" is cut after its last separator
// to "C:\App\". Without a separator only the bare helper name is left.
std::string host_path() {
  std::string path = winenv::module_file_name();
  const auto slash = winenv::find_last_path_separator(path);
  path.resize(slash == std::string::npos ? 0 : slash + 1);
  return path + host_program;
}

// Several helpers can be alive at once, one per version record, so the process id alone is not
// enough. Process 1234 uses names ending in 1234-0, then 1234-1.
std::string unique_pipe_name() {
  static std::atomic<unsigned> counter{0};
  return "\\\\.\\pipe\\rvputil-unpatch-" + std::to_string(winenv::current_process_id()) + "-" +
         std::to_string(counter.fetch_add(1));
}

bool send(winenv::Pipe& pipe, std::int32_t kind, std::int32_t value) {
  const protocol::message out{kind, value};
  std::size_t written = 0;
  return winenv::write_pipe(pipe, &out, sizeof out, written) && written == sizeof out;
}

enum class receive_outcome { received, ended, timed_out };

// Waits for one message; the helper ending shows as the pipe's end.
receive_outcome receive(winenv::Pipe& pipe, protocol::message& in) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(unpatch_time_limit_seconds());
  auto* bytes = reinterpret_cast<char*>(&in);
  std::size_t have = 0;
  // A message may arrive in pieces, so the bytes are gathered until it is complete.
  while (have < sizeof in) {
    std::size_t got = 0;
    const bool ok = winenv::read_pipe_within(pipe, bytes + have, sizeof in - have, got, slice_ms);
    have += got;
    if (ok && got == 0) return receive_outcome::ended;
    // A timeout here only means that the slice is over; any other error counts as the helper's
    // end.
    if (!ok && winenv::last_error() != winenv::error_sem_timeout) return receive_outcome::ended;
    // Looked at after the read, so a message completed in the last slice is still accepted.
    if (have < sizeof in && std::chrono::steady_clock::now() >= deadline) return receive_outcome::timed_out;
  }
  return receive_outcome::received;
}

// Waits for the helper to connect while it runs.
bool await_helper(winenv::Pipe& pipe, winenv::Process& process) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(unpatch_time_limit_seconds());
  while (std::chrono::steady_clock::now() < deadline) {
    if (winenv::connect_named_pipe(pipe, slice_ms)) return true;
    // A wait of 0 only polls. A helper that ends before connecting is noticed here and not only
    // when the time limit runs out.
    if (winenv::wait_for_process(process, 0) != winenv::wait_timeout) return false;
  }
  return false;
}

}  // namespace

// Accepts whole numbers from 1 to 86400 (one day). "30" gives 30, while "30s", "0" and "90000"
// give the default of 600. Connecting and the first answer are each given the full limit, so a
// start can take about 1200 seconds by default.
std::uint32_t unpatch_time_limit_seconds() {
  const auto text = winenv::get_environment_variable("RVPUTIL_UNPATCH_TIMEOUT");
  if (!text) return default_time_limit;
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text->c_str(), &end, 10);
  if (end == text->c_str() || *end != '\0' || seconds == 0 || seconds > 86400) return default_time_limit;
  return static_cast<std::uint32_t>(seconds);
}

// Clearing a list of version records ends their helpers through here; one that does not quit can
// hold this up for five seconds before it is terminated.
UnpatchHost::~UnpatchHost() { stop(); }

host_start UnpatchHost::start(const std::string& library, const std::string& before, const std::string& after,
                              const unpatch_call_texts& texts) {
  // Ends the helper of an earlier start, so the object can be started again.
  stop();
  library_ = library;
  const std::string name = unique_pipe_name();
  winenv::Pipe pipe = winenv::create_named_pipe(name);
  if (!pipe) return host_start::load_failed;

  winenv::File* log = run_log_file();
  std::vector<std::string> arguments(protocol::arg_count);
  arguments[protocol::arg_pipe] = name;
  arguments[protocol::arg_library] = library;
  arguments[protocol::arg_before] = before;
  arguments[protocol::arg_after] = after;
  arguments[protocol::arg_install_dir] = texts.install_dir;
  arguments[protocol::arg_product_ini] = texts.product_ini;
  arguments[protocol::arg_patch_version] = texts.patch_version;
  arguments[protocol::arg_previous_version] = texts.previous_version;
  arguments[protocol::arg_window] = std::to_string(texts.progress_window);
  // Zero stands for no log; the sample libraries write nothing when the handle is not above 0.
  arguments[protocol::arg_log] = log != nullptr ? std::to_string(log->native()) : "0";

  winenv::process_start start;
  start.application = host_path();
  start.arguments = std::move(arguments);
  start.inherit_handles = log != nullptr;
  start.ends_with_parent = true;
  // The log handle is inheritable only around the creation of the helper, so that processes
  // started at other times do not receive it.
  if (log != nullptr) log->set_inheritable(true);
  process_ = winenv::create_process(start);
  if (log != nullptr) log->set_inheritable(false);
  if (!process_) {
    log_text("Cannot start %s for %s: error %u\r\n", start.application.c_str(), library.c_str(), winenv::last_error());
    return host_start::load_failed;
  }
  if (!await_helper(pipe, process_)) {
    // await_helper does not say whether the helper ended or was too slow, so false is passed and
    // lost finds out by waiting for the process.
    lost("loading", false);
    return host_start::load_failed;
  }
  pipe_ = std::move(pipe);

  protocol::message answer;
  const receive_outcome outcome = receive(pipe_, answer);
  if (outcome != receive_outcome::received) {
    lost("loading", outcome == receive_outcome::timed_out);
    return host_start::load_failed;
  }
  switch (answer.kind) {
    case protocol::ready:
      return host_start::loaded;
    case protocol::before_missing:
      stop();
      return host_start::before_missing;
    case protocol::after_missing:
      stop();
      return host_start::after_missing;
    // Any other message kind counts as a failed load, with its value logged as the error number.
    default:
      log_text("Cannot load %s: error %d\r\n", library.c_str(), answer.value);
      stop();
      return host_start::load_failed;
  }
}

int UnpatchHost::call_before() { return call(protocol::call_before, 0, "Before"); }

int UnpatchHost::call_after(int status) { return call(protocol::call_after, status, "After"); }

int UnpatchHost::call(std::int32_t command, std::int32_t argument, const char* name) {
  if (!pipe_.connected()) {
    log_text("The unpatch library %s is no longer loaded; %s not called\r\n", library_.c_str(), name);
    return call_abended;
  }
  protocol::message answer;
  // Starting from ended makes a failed send count as the helper's end.
  receive_outcome outcome = receive_outcome::ended;
  if (send(pipe_, command, argument)) outcome = receive(pipe_, answer);
  if (outcome == receive_outcome::received && answer.kind == protocol::result) return answer.value;
  const bool timed_out = outcome == receive_outcome::timed_out;
  lost(name, timed_out);
  return timed_out ? call_timed_out : call_abended;
}

// The helper ended, or is ended now, without answering.
void UnpatchHost::lost(const char* name, bool timed_out) {
  pipe_.close();
  if (!process_) return;
  // After a timeout the helper is terminated at once. Otherwise it has five seconds to finish, so
  // that its own exit status can be logged.
  if (timed_out || winenv::wait_for_process(process_, 5000) != winenv::wait_object_0) {
    winenv::terminate_process(process_, call_timed_out);
    // Termination is not immediate, so its completion is awaited before the handle is closed.
    winenv::wait_for_process(process_, winenv::infinite);
    log_text("The unpatch library %s did not answer within %u seconds (%s); it was stopped\r\n", library_.c_str(),
             unpatch_time_limit_seconds(), name);
  } else {
    std::uint32_t code = 0;
    winenv::get_exit_code_process(process_, code);
    log_text("The unpatch library %s ended abnormally (%s, exit status %u)\r\n", library_.c_str(), name, code);
  }
  process_.close();
}

void UnpatchHost::stop() {
  // The result of the send does not matter, since the wait below decides whether the helper must
  // be terminated. With no pipe and no process, stop does nothing and may be repeated.
  if (pipe_.connected()) send(pipe_, protocol::quit, 0);
  pipe_.close();
  if (!process_) return;
  if (winenv::wait_for_process(process_, 5000) != winenv::wait_object_0) {
    winenv::terminate_process(process_, call_timed_out);
    winenv::wait_for_process(process_, winenv::infinite);
  }
  process_.close();
}

}  // namespace rvputil

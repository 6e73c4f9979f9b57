#include "job.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "output_frames.h"
#include "protocol.h"
#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/path.h"

namespace batchserver {
namespace {

constexpr std::int32_t killed_status = 137;
constexpr int application_pipe_size = 1 << 20;

std::string field(const std::vector<char>& body, std::size_t offset, std::size_t size) {
  return std::string(body.data() + offset, strnlen(body.data() + offset, size));
}

// jdk.home of a definition file (host path), with <ejb.home> and
// <quorventis.home> translated; empty when absent.
std::string jdk_home_in(const std::string& file, const std::string& ejb_home) {
  std::ifstream in(file);
  std::string value;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.rfind("jdk.home=", 0) == 0 && line.size() > 9) value = line.substr(9);
  }
  const std::string quorventis = ejb_home.substr(0, ejb_home.find_last_of('\\'));
  for (const auto& [from, to] :
       {std::pair{std::string("<ejb.home>"), ejb_home}, std::pair{std::string("<quorventis.home>"), quorventis}}) {
    for (auto at = value.find(from); at != std::string::npos; at = value.find(from, at + to.size())) {
      value.replace(at, from.size(), to);
    }
  }
  return value;
}

// The Java runtime: jdk.home of the definition files when it holds
// bin\java, else java on the path.
std::string java_program(const runtime& setup, const job_request& request) {
  if (!setup.program.empty()) return setup.program;
  const std::string ejb_home = winenv::to_windows_path(setup.ejb_home_host);
  std::string jdk = jdk_home_in(setup.ejb_home_host + "/batch/sysconf/sysconf.cfg", ejb_home);
  std::string user_file;
  if (!request.usrconf_cfg.empty() && winenv::to_host_path(request.usrconf_cfg, user_file)) {
    const std::string user_jdk = jdk_home_in(user_file, ejb_home);
    if (!user_jdk.empty()) jdk = user_jdk;
  }
  std::string host;
  if (!jdk.empty() && winenv::to_host_path(jdk + "\\bin\\java", host) && ::access(host.c_str(), X_OK) == 0) return host;
  return "java";
}

bool is_absolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && winenv::is_path_separator(path[0]));
}

// A ';'-separated Windows class path as host paths separated by ':'.
std::string host_class_path(const std::string& value, const std::string& directory) {
  std::string joined;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string entry = value.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::string host;
    if (!winenv::to_host_path(is_absolute(entry) ? entry : directory + "\\" + entry, host)) host = entry;
    if (!joined.empty()) joined += ':';
    joined += host;
  }
  return joined;
}

// The request's arguments for java: class path values as host paths, and a
// -cp (or -classpath) that came without a value left out, since java would
// take the next option for it.
std::vector<std::string> java_arguments(const job_request& request) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (; i < request.arguments.size(); ++i) {
    const std::string& argument = request.arguments[i];
    if (argument.empty() || argument[0] != '-') break;  // the class name ends the options
    if (argument != "-cp" && argument != "-classpath") {
      arguments.push_back(argument);
      continue;
    }
    if (i + 1 >= request.arguments.size() || request.arguments[i + 1].rfind('-', 0) == 0) continue;
    arguments.push_back(argument);
    arguments.push_back(host_class_path(request.arguments[++i], request.current_directory));
  }
  arguments.insert(arguments.end(), request.arguments.begin() + static_cast<std::ptrdiff_t>(i),
                   request.arguments.end());
  return arguments;
}

void answer_failure(winenv::Pipe& response, std::int32_t reason, const std::string& text) {
  const std::int32_t no_status = 0;
  const auto body = result_body(reason, wire::status_failed, &no_status, text);
  write_message(response, wire::exec_result, body.data(), body.size());
}

// Relays both output streams until they end, or until the application has
// ended and what it left in them is sent (a child it started may keep them
// open). When the command hangs up (its response pipe closes, also while
// the application is silent) the application is stopped at once. False
// when the client has gone.
bool relay(int out_fd, int err_fd, const winenv::Process& process, winenv::Pipe& response, job_slot& slot) {
  pollfd fds[4] = {
      {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {process.native(), POLLIN, 0}, {response.connection(), POLLRDHUP, 0}};
  const std::int32_t types[2] = {wire::exec_stdout, wire::exec_stderr};
  int open_streams = 2;
  bool client_there = true;
  bool ended = false;
  const auto client_gone = [&] {
    client_there = false;
    fds[3].fd = -1;
    slot.kill();  // through the slot: a killjob may be ending it at the same time
  };
  output_frames frames;
  while (open_streams > 0) {
    if (::poll(fds, ended ? 2 : 4, ended ? 0 : -1) < 0) continue;
    if (!ended && fds[3].fd >= 0 && fds[3].revents != 0) client_gone();
    if (!ended && fds[2].revents != 0) {
      ended = true;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) ::fcntl(fds[i].fd, F_SETFL, O_NONBLOCK);
      }
      continue;
    }
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents == 0 && !ended)) continue;
      const ssize_t got = frames.read_from(fds[i].fd, types[i]);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      any = true;
      std::size_t written = 0;
      if (client_there && !winenv::write_pipe(response, frames.data(), frames.size(), written)) client_gone();
    }
    if (ended && !any) break;
  }
  return client_there;
}

}  // namespace

std::optional<job_request> decode_execjob(const std::vector<char>& body) {
  using record = wire::execjob_request;
  constexpr std::size_t arguments_end = offsetof(record, arguments) + sizeof(record::arguments);
  if (body.size() != sizeof(record)) return std::nullopt;
  job_request request;
  const std::int32_t count = wire::get_int32(body.data() + offsetof(record, argument_count));
  request.client_pid = wire::get_int32(body.data() + offsetof(record, process_id));
  request.usrconf_cfg = field(body, offsetof(record, usrconf_cfg), sizeof(record::usrconf_cfg));
  request.current_directory = field(body, offsetof(record, current_directory), sizeof(record::current_directory));
  std::size_t at = offsetof(record, arguments);
  for (std::int32_t i = 0; i < count && at < arguments_end; ++i) {
    const std::string argument = field(body, at, arguments_end - at);
    request.arguments.push_back(argument);
    at += argument.size() + 1;
  }
  return request;
}

bool job_slot::claim() {
  std::lock_guard guard(mutex_);
  if (busy_ || shut_) return false;
  busy_ = true;
  killed_ = false;
  return true;
}

void job_slot::set(winenv::Process* process) {
  std::lock_guard guard(mutex_);
  process_ = process;
  if (killed_ && process_ != nullptr) winenv::terminate_process(*process_, killed_status);
}

void job_slot::release() {
  std::lock_guard guard(mutex_);
  busy_ = false;
  process_ = nullptr;
}

bool job_slot::kill() {
  std::lock_guard guard(mutex_);
  if (!busy_) return false;
  killed_ = true;
  if (process_ != nullptr) winenv::terminate_process(*process_, killed_status);
  return true;
}

void job_slot::shut() {
  {
    std::lock_guard guard(mutex_);
    shut_ = true;
  }
  kill();
}

void run_job(const runtime& setup, const job_request& request, winenv::Pipe& response, job_slot& slot) {
  winenv::Descriptor out;
  winenv::Descriptor out_child;
  winenv::Descriptor err;
  winenv::Descriptor err_child;
  if (!winenv::open_pipe(out, out_child) || !winenv::open_pipe(err, err_child)) {
    answer_failure(response, 4107, "ZVBT56003-E The batch application cannot be started. (reason = pipe)");
    slot.release();
    return;
  }
  // Room for a fast writer to go on while the relay sends what it read
  // (best effort: the system may allow less).
  for (const int fd : {out.get(), err.get()}) ::fcntl(fd, F_SETPIPE_SZ, application_pipe_size);
  // The application's input is empty: this server's own belongs to whoever
  // started it.
  winenv::Descriptor no_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  winenv::process_start start;
  start.application = java_program(setup, request);
  start.arguments = java_arguments(request);
  start.current_directory = request.current_directory;
  start.standard_input = no_input.get();
  start.standard_output = out_child.get();
  start.standard_error = err_child.get();
  start.ends_with_parent = true;
  winenv::Process process = winenv::create_process(start);
  // The application has its own copies now; with these gone, its streams
  // end when it closes them.
  no_input.reset();
  out_child.reset();
  err_child.reset();
  if (!process) {
    out.reset();
    err.reset();
    answer_failure(response, 4107,
                   "ZVBT56003-E The batch application cannot be started. (program = " + start.application +
                       ", error = " + std::to_string(winenv::last_error()) + ")");
    slot.release();
    return;
  }
  slot.set(&process);
  relay(out.get(), err.get(), process, response, slot);
  out.reset();
  err.reset();
  winenv::wait_for_process(process, winenv::infinite);
  std::uint32_t code = 1;
  winenv::get_exit_code_process(process, code);
  slot.release();
  const std::int32_t exit_status = static_cast<std::int32_t>(code);
  const auto body = result_body(0, wire::status_ended, &exit_status, "");
  write_message(response, wire::exec_result, body.data(), body.size());
}

}  // namespace batchserver

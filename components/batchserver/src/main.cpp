// btserver: a batch server for the batch commands.
//
//   btserver serverName [--no-batch-service] [--program PATH] [--ignore-requests]
//
// Holds byte 0 of <EJB home>\spool\<server>\Quorv_RT_EJBServer.lock (its
// process id written at the start) and, while the batch service is on,
// answers execjob and killjob requests on \\.\pipe\Quorv_RT_EJBServer\<server>.
// Each client is served on a thread of its own and must send its request
// within a time limit. One application runs at a time; it ends when its
// command goes away and when this server ends, however it ends. --program
// runs PATH in place of java; --ignore-requests reads requests and never
// answers (a server that hangs, for tests).
// SIGTERM or SIGINT stop it; it removes only the pipe it created.
#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "job.h"
#include "protocol.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/help_request.h"
#include "winenv/lock.h"
#include "winenv/path.h"
#include "winenv/pipe.h"
#include "winenv/process.h"

namespace {

using namespace batchserver;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

// How long a client may take to send its request, or to let go after the
// final answer.
constexpr std::uint32_t client_time_limit_ms = 5000;

struct options {
  std::string server;
  bool service = true;
  std::string program;
  bool ignore_requests = false;
};

bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--no-batch-service") {
      o.service = false;
    } else if (argument == "--ignore-requests") {
      o.ignore_requests = true;
    } else if (argument == "--program" && i + 1 < argc) {
      o.program = argv[++i];
    } else if (argument.rfind("--", 0) != 0 && !winenv::is_help_word(argument) && o.server.empty()) {
      o.server = argument;
    } else {
      return false;
    }
  }
  return !o.server.empty();
}

// The EJB home: two folders above the one holding this program (host form).
std::string ejb_home() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().string();
}

// Holds the lock file, emptied: the process id goes in by publish_id once
// the server takes requests, so a command never finds it half started.
winenv::File hold_lock(const std::string& home, const std::string& server) {
  const std::string folder = home + "/spool/" + server;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Only this server writes it: not writable by others, whatever the umask.
  winenv::File file(
      ::open((folder + "/Quorv_RT_EJBServer.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644), true);
  if (!file) winenv::set_last_error_from_errno();
  if (!file || !winenv::lock_file(file, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately)) return {};
  winenv::set_file_pointer(file, 0, winenv::seek_origin::begin);
  winenv::set_end_of_file(file);
  return file;
}

void publish_id(winenv::File& lock) {
  const std::string text = std::to_string(winenv::current_process_id()) + "\r\n";
  std::size_t written = 0;
  winenv::set_file_pointer(lock, 0, winenv::seek_origin::begin);
  winenv::write_file(lock, text.data(), text.size(), written);
}

// Opens the requesting command's response pipe; an unreachable one (another
// account, or the command gone) drops the request.
winenv::Pipe open_response(const std::string& server, std::int32_t pid) {
  const std::string name = wire::response_pipe_name(server, pid);
  for (int attempt = 0; attempt < 50; ++attempt) {
    winenv::Pipe pipe = winenv::open_named_pipe(name);
    if (pipe || winenv::last_error() == winenv::error_access_denied) return pipe;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

// After the final answer the command disconnects; wait for that briefly.
void finish(winenv::Pipe& response) {
  char byte;
  std::size_t got = 0;
  winenv::read_pipe_within(response, &byte, 1, got, client_time_limit_ms);
}

void serve_execjob(const runtime& setup, const std::string& server, const message& request, job_slot& slot) {
  const auto job = decode_execjob(request.body);
  if (!job) return;
  winenv::Pipe response = open_response(server, job->client_pid);
  if (!response) {
    std::fprintf(stderr, "btserver: request dropped: the response pipe of process %d cannot be reached\n",
                 job->client_pid);
    return;
  }
  if (!slot.claim()) {
    const std::int32_t none = 0;
    const auto body = result_body(4106, wire::status_failed, &none,
                                  "ZVBT56002-E A batch application is already running. (server name = " + server + ")");
    write_message(response, wire::exec_result, body.data(), body.size());
    finish(response);
    return;
  }
  // The application runs on this thread, which outlives it (it is bound to
  // the thread that starts it).
  run_job(setup, *job, response, slot);
  finish(response);
}

void serve_killjob(const std::string& server, const message& request, job_slot& slot) {
  if (request.body.size() != 4) return;
  winenv::Pipe response = open_response(server, wire::get_int32(request.body.data()));
  if (!response) return;
  const bool killed = slot.kill();
  const auto body =
      killed ? result_body(0, 0, nullptr, "")
             : result_body(wire::reason_kill_refused, wire::status_failed, nullptr,
                           "ZVBT56001-E The batch application is not running. (server name = " + server + ")");
  write_message(response, wire::kill_result, body.data(), body.size());
  finish(response);
}

// One client of the request pipe: its request must come whole within the
// time limit, or it is dropped.
void serve_client(const options& o, const runtime& setup, job_slot& slot, winenv::Pipe client) {
  message request;
  const bool read = read_message(client, request, client_time_limit_ms);
  client.close();
  if (!read || o.ignore_requests) return;
  if (request.type == wire::execjob) serve_execjob(setup, o.server, request, slot);
  if (request.type == wire::killjob) serve_killjob(o.server, request, slot);
}

// The clients being served, each on a thread of its own, so that one that
// is slow to send (or to be answered) holds up nobody else.
class client_threads {
 public:
  // Starts serving; false (the client is turned away) when too many are.
  template <typename Work>
  bool start(Work work) {
    {
      std::lock_guard guard(mutex_);
      if (running_ >= max_clients) return false;
      ++running_;
    }
    try {
      std::thread([this, work = std::move(work)]() mutable {
        work();
        std::lock_guard guard(mutex_);
        --running_;
        ended_.notify_all();
      }).detach();
    } catch (const std::system_error&) {  // no thread to be had now
      std::lock_guard guard(mutex_);
      --running_;
      return false;
    }
    return true;
  }
  void wait_all() {
    std::unique_lock guard(mutex_);
    ended_.wait(guard, [this] { return running_ == 0; });
  }

 private:
  static constexpr int max_clients = 32;
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: btserver serverName [--no-batch-service] [--program PATH] [--ignore-requests]\n";
  // A help word is a question, never a server name (which would get a spool
  // folder and a lock file).
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "btserver", usage);
  options o;
  if (!parse(argc, argv, o)) {
    std::fputs(usage, stderr);
    return 2;
  }
  ::signal(SIGTERM, on_signal);
  ::signal(SIGINT, on_signal);
  ::signal(SIGPIPE, SIG_IGN);
  const runtime setup{ejb_home(), o.program};
  winenv::File lock = hold_lock(setup.ejb_home_host, o.server);
  if (!lock) {
    std::fprintf(stderr, "btserver: the lock file of server '%s' cannot be held (error %u)\n", o.server.c_str(),
                 winenv::last_error());
    return 1;
  }
  winenv::Pipe requests;
  if (o.service) {
    requests = winenv::create_named_pipe(wire::request_pipe_name(o.server));
    if (!requests) {
      std::fprintf(stderr, "btserver: the request pipe of server '%s' cannot be created (error %u)\n", o.server.c_str(),
                   winenv::last_error());
      return 1;
    }
  }
  publish_id(lock);
  std::fprintf(stderr, "btserver: server '%s' running (process %u, batch service %s)\n", o.server.c_str(),
               winenv::current_process_id(), o.service ? "on" : "off");
  job_slot slot;
  client_threads clients;
  while (!g_stop) {
    if (!o.service) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (!winenv::connect_named_pipe(requests, 200)) continue;
    winenv::Pipe client = winenv::detach_pipe_client(requests);
    auto serve = [&o, &setup, &slot, client = std::move(client)]() mutable {
      serve_client(o, setup, slot, std::move(client));
    };
    if (!clients.start(std::move(serve))) std::fprintf(stderr, "btserver: a client turned away: too many at once\n");
  }
  slot.shut();
  clients.wait_all();
  std::fprintf(stderr, "btserver: server '%s' stopped\n", o.server.c_str());
  return 0;
}

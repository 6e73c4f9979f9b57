#include "request_pipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "answer_reader.h"
#include "catalogue.h"
#include "message.h"
#include "server.h"
#include "winenv/error.h"

namespace batch {
namespace {

constexpr std::size_t name_capacity = 256;
constexpr std::size_t max_server_name = 227;
constexpr int reported_maximum = 194;

enum class conversation { exec, kill };

// output_failed: the command's own stream could not take the application's
// output (reported).
enum read_outcome { completed, refused, broken, failed, output_failed };

// Reports a failed system call and leaves the last error as it was.
void report_keeping_error(const char* name, int line, const char* at) {
  const std::uint32_t error = winenv::last_error();
  rti_report_system_call(name, error, line, at);
  winenv::set_last_error(error);
}

// Makes `count` bytes of the answers available, as the read wrapper of one
// message part: false when they did not all come, a failed read reported
// (a broken pipe is returned without a message).
bool pipe_read(answer_reader& answers, std::size_t count, std::size_t& got) {
  if (answers.need(count, got)) return true;
  if (winenv::last_error() != winenv::error_broken_pipe) report_keeping_error("ReadFile()", 390, "rti_nonblock_read()");
  return false;
}

// Writes the body of a stdout or stderr answer as it came, byte for byte: an
// application's output may be binary, NUL bytes included. A stream that
// cannot take it (a full disk) is reported once and ends the relay, since
// the output would be lost without a word; a reader that has gone away (a
// closed pipe) is not a failure: it wanted no more, and the application
// runs to its end.
read_outcome relay(std::FILE* stream, const char* body, std::int32_t length) {
  if (length <= 0) return completed;
  std::fflush(stream);
  errno = 0;
  const std::size_t size = static_cast<std::size_t>(length);
  if (std::fwrite(body, 1, size, stream) == size && std::fflush(stream) == 0) return completed;
  const int error = errno;
  if (error == EPIPE) return completed;
  std::fprintf(stderr, "btexecjob: cannot write the application's output: %s\n", std::strerror(error));
  std::fflush(stderr);
  return output_failed;
}

read_outcome decode_exec(std::int32_t type, const char* body, std::int32_t length, int* exit_status, bool& done) {
  done = false;
  switch (type) {
    case wire::exec_result: {
      done = true;
      const std::int32_t reason = length >= 4 ? wire::get_int32(body + wire::result_reason) : 0;
      const std::int32_t status = length >= 8 ? wire::get_int32(body + wire::result_status) : 0;
      if (status == wire::status_ended) {
        *exit_status = length >= 12 ? wire::get_int32(body + wire::exec_result_exit_status) : 0;
      } else if (status == wire::status_failed) {
        *exit_status = 1;
        if (reason == wire::reason_service_not_running) {
          rti_print_message(stderr, msg::batch_service_not_running);
        } else {
          rti_print_message_text(stderr, length > 12 ? std::string(body + wire::exec_result_text) : std::string());
        }
      }
      return completed;
    }
    case wire::exec_stdout:
      return relay(stdout, body, length);
    case wire::exec_stderr:
      return relay(stderr, body, length);
    default:
      rti_print_message(stderr, msg::protocol_error, "rti_decode_and_exec_execjob", "btbatch_cli(841)", -1);
      return failed;
  }
}

read_outcome decode_kill(std::int32_t type, const char* body, std::int32_t length, bool& done) {
  done = true;
  if (type != wire::kill_result) {
    rti_print_message(stderr, msg::protocol_error, "rti_decode_and_exec_killjob", "btbatch_cli(867)", -1);
    return failed;
  }
  const std::int32_t reason = length >= 4 ? wire::get_int32(body + wire::result_reason) : 0;
  const std::int32_t status = length >= 8 ? wire::get_int32(body + wire::result_status) : 0;
  if (status != wire::status_failed) return completed;
  rti_print_message_text(stderr, length > 8 ? std::string(body + wire::kill_result_text) : std::string());
  return reason == wire::reason_kill_refused ? refused : failed;
}

// Reads answers until the conversation ends. A pipe that ends with nothing
// of the next message part is a server that went away; one that ends
// inside a part is invalid data, with the number of bytes missing.
read_outcome rti_nonblock_read(winenv::Pipe& pipe, conversation kind, std::vector<char>& body, int* exit_status) {
  answer_reader answers(pipe);
  for (;;) {
    constexpr std::size_t header_size = wire::header_size;
    std::size_t got = 0;
    if (!pipe_read(answers, header_size, got)) {
      if (winenv::last_error() == winenv::error_broken_pipe && got == 0) {
        rti_log_maintenance(msg::system_call_error, "ReadFile()", static_cast<int>(winenv::error_broken_pipe), 737,
                            "rti_nonblock_read()");
        return broken;
      }
      rti_print_message(stderr, msg::communication_invalid, "rti_nonblock_read", "btbatch_cli(750)",
                        static_cast<int>(header_size - got));
      return failed;
    }
    const std::int32_t type = wire::get_int32(answers.next());
    std::int32_t length = wire::get_int32(answers.next() + 4);
    answers.consume(header_size);
    if (length > static_cast<std::int32_t>(wire::max_body)) {
      rti_print_message(stderr, msg::protocol_error, "rti_nonblock_read", "btbatch_cli(781)", length);
      return failed;
    }
    if (length < 0) length = 0;
    const auto size = static_cast<std::size_t>(length);
    if (!pipe_read(answers, size, got)) {
      if (winenv::last_error() == winenv::error_broken_pipe && got == 0) {
        rti_log_maintenance(msg::system_call_error, "ReadFile()", static_cast<int>(winenv::error_broken_pipe), 803,
                            "rti_nonblock_read()");
        return broken;
      }
      rti_print_message(stderr, msg::communication_invalid, "rti_nonblock_read", "btbatch_cli(816)",
                        static_cast<int>(size - got));
      return failed;
    }
    // Output goes out from where it was read; the other bodies are text
    // records, read from a zeroed copy that always ends in a NUL.
    const char* bytes = answers.next();
    if (type != wire::exec_stdout && type != wire::exec_stderr) {
      std::fill(body.begin(), body.end(), '\0');
      std::memcpy(body.data(), bytes, size);
      bytes = body.data();
    }
    answers.consume(size);
    bool done = false;
    const read_outcome outcome = kind == conversation::exec ? decode_exec(type, bytes, length, exit_status, done)
                                                            : decode_kill(type, bytes, length, done);
    if (outcome != completed || done) return outcome;
  }
}

// Waits for the server to connect to the response pipe, checking between
// one-second slices that its process is alive: 0 connected, -1 failed.
int wait_for_server(winenv::Pipe& response, const char* server, winenv::Process& server_process) {
  for (;;) {
    if (winenv::connect_named_pipe(response, 1000)) return 0;
    if (winenv::last_error() != winenv::error_wait_timeout) {
      report_keeping_error("ConnectNamedPipe()", 630, "rti_accept_pipe_with_timeout()");
      return -1;
    }
    const int down = rti_check_process_down(server_process, 0, server);
    if (down == 0) continue;
    if (down == 1) rti_print_message(stderr, msg::server_stopped_abnormally, server);
    return -1;
  }
}

int converse(const char* server, const execjob_request& request, conversation kind, int* exit_status,
             winenv::Process& server_process) {
  const std::string base = request_pipe_name(server);
  const std::string response_name = response_pipe_name(server, request.process_id);
  const std::size_t server_length = std::strlen(server);
  const std::size_t id_length = std::to_string(std::max(request.process_id, 0)).size();
  if (server_length > max_server_name || server_length + id_length + 30 > name_capacity) {
    // Not a server that failed to answer: nothing was asked of it.
    rti_print_message(stderr, msg::server_name_too_long, reported_maximum);
    return 3;
  }
  winenv::Pipe response = winenv::create_named_pipe(response_name);
  if (!response) {
    report_keeping_error("CreateNamedPipe()", 516, "rti_create_name_pipe_with_timeout()");
    return -1;
  }
  winenv::Pipe request_pipe = rti_open_name_pipe(base, 2147483648ULL);
  if (!request_pipe && winenv::last_error() == winenv::error_access_denied) {
    // Someone else's pipe under the server's name: the request, options and
    // all, must not go there.
    rti_print_message(stderr, msg::server_inaccessible, server, "The request pipe is served by another account",
                      "btbatch_cli(257)", static_cast<int>(winenv::error_access_denied));
    return 3;
  }
  if (!request_pipe) {
    rti_print_message(stderr, msg::batch_service_not_running);
    return 1;
  }
  const int sent =
      kind == conversation::exec
          ? rti_send_message_to_pipe(request_pipe, wire::execjob, sizeof request, &request)
          : rti_send_message_to_pipe(request_pipe, wire::killjob, sizeof request.process_id, &request.process_id);
  if (sent == -3) {
    rti_log_maintenance(msg::system_call_error, "WriteFile()", static_cast<int>(winenv::error_no_data),
                        kind == conversation::exec ? 430 : 475, "rti_nonblock_write()");
    rti_print_message(stderr, msg::server_stopped_abnormally, server);
    return -1;
  }
  if (sent == -2) return -1;
  if (sent == -1) {
    rti_report_internal_function(kind == conversation::exec ? "rti_send_execjob_message" : "rti_send_killjob_message",
                                 -1);
    return -1;
  }
  if (wait_for_server(response, server, server_process) != 0) return -1;
  std::vector<char> body(wire::max_body + 1, '\0');
  const read_outcome outcome = rti_nonblock_read(response, kind, body, exit_status);
  if (outcome == broken) {
    rti_print_message(stderr, msg::server_stopped_abnormally, server);
    return -1;
  }
  if (outcome == refused) return 2;
  // output_failed included: the response pipe closes on return, and the
  // server stops the application of a command that hangs up.
  if (outcome != completed) return -1;
  if (!winenv::disconnect_named_pipe(response)) {
    report_keeping_error("DisconnectNamedPipe()", 259, "rti_disconnect()");
    return -1;
  }
  return 0;
}

}  // namespace

winenv::Pipe rti_open_name_pipe(const std::string& name, std::uint64_t attempts) {
  for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
    winenv::Pipe pipe = winenv::open_named_pipe(name);
    if (pipe) return pipe;
    const std::uint32_t error = winenv::last_error();
    if (error == winenv::error_file_not_found || error == winenv::error_access_denied) return {};
    if (error != winenv::error_pipe_busy) {
      report_keeping_error("CreateFile()", 257, "rti_open_name_pipe()");
      return {};
    }
    if (!winenv::wait_named_pipe(name, 1000) && winenv::last_error() != winenv::error_sem_timeout) {
      report_keeping_error("WaitNamedPipe()", 241, "rti_open_name_pipe()");
      return {};
    }
  }
  return {};
}

int rti_send_message_to_pipe(winenv::Pipe& pipe, std::int32_t type, std::int32_t length, const void* body) {
  if (length > static_cast<std::int32_t>(wire::max_body)) return -1;
  std::vector<char> message(wire::header_size + static_cast<std::size_t>(std::max(length, 0)));
  wire::put_header(message.data(), type, length);
  if (length > 0) std::memcpy(message.data() + wire::header_size, body, static_cast<std::size_t>(length));
  std::size_t written = 0;
  if (winenv::write_pipe(pipe, message.data(), message.size(), written)) return written == message.size() ? 0 : -2;
  if (winenv::last_error() == winenv::error_no_data || winenv::last_error() == winenv::error_broken_pipe) return -3;
  report_keeping_error("WriteFile()", 618, "rti_nonblock_write()");
  return -2;
}

int rti_send_execjob_message(const char* server, const execjob_request& request, int* exit_status,
                             winenv::Process& server_process) {
  return converse(server, request, conversation::exec, exit_status, server_process);
}

int rti_send_killjob_message(const char* server, const execjob_request& request, winenv::Process& server_process) {
  int unused = 0;
  return converse(server, request, conversation::kill, &unused, server_process);
}

}  // namespace batch

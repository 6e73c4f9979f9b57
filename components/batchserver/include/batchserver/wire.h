// What a batch command and the batch server must agree on, defined once for
// both: the pipe names, the message frame, the message types and the byte
// layout of every record that crosses a pipe. All integers are 32-bit
// little-endian, signed.
//
// A frame is an 8-byte header (type, then body length) and the body; a body
// is at most max_body bytes. The commands write one request frame into the
// server's request pipe and read the answers from a response pipe of their
// own, which the server opens by the command's process id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace batchserver::wire {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records' integers are little-endian");

// "\\.\pipe\Quorv_RT_EJBServer\<server>": the server's request pipe.
inline constexpr std::string_view request_pipe_prefix = "\\\\.\\pipe\\Quorv_RT_EJBServer\\";

inline std::string request_pipe_name(std::string_view server) {
  return std::string(request_pipe_prefix) + std::string(server);
}

// The command's response pipe: the request pipe's name, '_' and the
// command's process id (0 when the id is not positive).
inline std::string response_pipe_name(std::string_view server, std::int32_t process_id) {
  return request_pipe_name(server) + "_" + std::to_string(process_id > 0 ? process_id : 0);
}

enum message_type : std::int32_t {
  execjob = 0x00010101,      // command to server: an execjob_request
  exec_result = 0x00010102,  // server to command: the final answer to execjob
  exec_stdout = 0x00010103,  // server to command: the application's standard output
  exec_stderr = 0x00010104,  // server to command: the application's standard error
  killjob = 0x00010201,      // command to server: the command's process id (4 bytes)
  kill_result = 0x00010202,  // server to command: the only answer to killjob
};

inline constexpr std::size_t header_size = 8;
inline constexpr std::size_t max_body = 8192;

inline std::int32_t get_int32(const char* bytes) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline void put_int32(char* bytes, std::int32_t value) { std::memcpy(bytes, &value, sizeof value); }

// Fills the header_size bytes at `at`.
inline void put_header(char* at, std::int32_t type, std::int32_t length) {
  put_int32(at, type);
  put_int32(at + 4, length);
}

// The exec request record, zero-filled before use. The definition files
// fill the user file paths and the current directory, btexecjob the
// arguments.
#pragma pack(push, 1)
struct execjob_request {
  std::int32_t argument_count;   // command arguments after the server name
  std::int32_t process_id;       // of the command
  char usrconf_properties[261];  // path of the user's usrconf.properties, or empty
  char usrconf_cfg[261];         // path of the user's usrconf.cfg, or empty
  char arguments[1024];          // Java options, class name, application arguments, each NUL-ended
  char current_directory[261];
  char zero;
};
#pragma pack(pop)

static_assert(sizeof(execjob_request) == 1816);
static_assert(offsetof(execjob_request, process_id) == 4);
static_assert(offsetof(execjob_request, usrconf_properties) == 8);
static_assert(offsetof(execjob_request, usrconf_cfg) == 269);
static_assert(offsetof(execjob_request, arguments) == 530);
static_assert(offsetof(execjob_request, current_directory) == 1554);
static_assert(offsetof(execjob_request, zero) == 1815);

// The result records (exec_result, kill_result): reason code and status,
// then for exec_result the application's exit status; then, for status
// status_failed, a NUL-ended text in catalogue form ("ID text").
inline constexpr std::size_t result_reason = 0;
inline constexpr std::size_t result_status = 4;
inline constexpr std::size_t exec_result_exit_status = 8;
inline constexpr std::size_t exec_result_text = 12;
inline constexpr std::size_t kill_result_text = 8;

inline constexpr std::int32_t status_ended = 0;    // exec_result: the application ended
inline constexpr std::int32_t status_failed = -1;  // the request failed; the text says why

// Reason codes the commands act on.
inline constexpr std::int32_t reason_service_not_running = 4105;  // exec_result
inline constexpr std::int32_t reason_kill_refused = 4096;         // kill_result: no application runs

}  // namespace batchserver::wire

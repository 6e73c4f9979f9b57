// The request and answer messages between batch commands and this server:
// an 8-byte header (type, body length; 32-bit little-endian) and the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "winenv/pipe.h"

namespace batchserver {

enum message_type : std::int32_t {
  execjob = 0x00010101,
  exec_result = 0x00010102,
  exec_stdout = 0x00010103,
  exec_stderr = 0x00010104,
  killjob = 0x00010201,
  kill_result = 0x00010202,
};

inline constexpr std::size_t max_body = 8192;
inline constexpr std::size_t execjob_size = 1816;

struct message {
  std::int32_t type = 0;
  std::vector<char> body;
};

// Reads one message, which must come whole within `milliseconds`; false
// when it did not, or the peer closed or sent a bad header.
bool read_message(winenv::Pipe& pipe, message& out, std::uint32_t milliseconds);
// Writes one message in a single write.
bool write_message(winenv::Pipe& pipe, std::int32_t type, const void* body, std::size_t length);
// A result record: reason, status, then the exit status (exec) or nothing,
// then a NUL-ended text.
std::vector<char> result_body(std::int32_t reason, std::int32_t status, const std::int32_t* exit_status,
                              const std::string& text);

inline std::int32_t int32_at(const char* bytes) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace batchserver

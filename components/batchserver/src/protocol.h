// Reading and writing the messages between batch commands and this server
// on its pipes; their frame and records are the wire protocol the commands
// share (batchserver/wire.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batchserver/wire.h"
#include "winenv/pipe.h"

namespace batchserver {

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

}  // namespace batchserver

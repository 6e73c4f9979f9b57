/*
 * Turns pipe bytes into messages and back: a fixed header carries type and body length, and the
 * body follows. Reading takes the header first, since only it tells how much more to wait for;
 * result_body builds records that write_message then frames.
 */
#include "protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace batchserver {

bool read_message(winenv::Pipe& pipe, message& out, std::uint32_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Header and body share one deadline: a header that takes 3000 of 5000 ms leaves 2000 for the
  // body. Clamped at 0, as a negative rest would become a huge unsigned wait.
  const auto left = [&deadline] {
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<std::uint32_t>(std::max<long long>(0, rest.count()));
  };
  char header[wire::header_size];
  std::size_t got = 0;
  if (!winenv::read_pipe_within(pipe, header, sizeof header, got, left()) || got != sizeof header) return false;
  out.type = wire::get_int32(header);
  const std::int32_t length = wire::get_int32(header + 4);
  // Checked before the body is allocated, so the peer's length can't demand more than max_body.
  if (length < 0 || static_cast<std::size_t>(length) > wire::max_body) return false;
  out.body.assign(static_cast<std::size_t>(length), '\0');
  if (length == 0) return true;
  return winenv::read_pipe_within(pipe, out.body.data(), out.body.size(), got, left()) && got == out.body.size();
}

bool write_message(winenv::Pipe& pipe, std::int32_t type, const void* body, std::size_t length) {
  std::vector<char> bytes(wire::header_size + length);
  wire::put_header(bytes.data(), type, static_cast<std::int32_t>(length));
  if (length > 0) std::memcpy(bytes.data() + wire::header_size, body, length);
  std::size_t written = 0;
  return winenv::write_pipe(pipe, bytes.data(), bytes.size(), written);
}

std::vector<char> result_body(std::int32_t reason, std::int32_t status, const std::int32_t* exit_status,
                              const std::string& text) {
  // Whether exit_status is null picks the layout; the vector starts as long as the fixed fields,
  // so the text appended below lands at its offset.
  std::vector<char> body(exit_status != nullptr ? wire::exec_result_text : wire::kill_result_text);
  wire::put_int32(body.data() + wire::result_reason, reason);
  wire::put_int32(body.data() + wire::result_status, status);
  if (exit_status != nullptr) wire::put_int32(body.data() + wire::exec_result_exit_status, *exit_status);
  body.insert(body.end(), text.begin(), text.end());
  body.push_back('\0');
  return body;
}

}  // namespace batchserver

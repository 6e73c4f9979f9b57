#include "protocol.h"

#include <algorithm>
#include <chrono>

namespace batchserver {

bool read_message(winenv::Pipe& pipe, message& out, std::uint32_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const auto left = [&deadline] {
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<std::uint32_t>(std::max<long long>(0, rest.count()));
  };
  char header[8];
  std::size_t got = 0;
  if (!winenv::read_pipe_within(pipe, header, sizeof header, got, left()) || got != sizeof header) return false;
  out.type = int32_at(header);
  const std::int32_t length = int32_at(header + 4);
  if (length < 0 || static_cast<std::size_t>(length) > max_body) return false;
  out.body.assign(static_cast<std::size_t>(length), '\0');
  if (length == 0) return true;
  return winenv::read_pipe_within(pipe, out.body.data(), out.body.size(), got, left()) && got == out.body.size();
}

bool write_message(winenv::Pipe& pipe, std::int32_t type, const void* body, std::size_t length) {
  std::vector<char> bytes(8 + length);
  const auto size = static_cast<std::int32_t>(length);
  std::memcpy(bytes.data(), &type, 4);
  std::memcpy(bytes.data() + 4, &size, 4);
  if (length > 0) std::memcpy(bytes.data() + 8, body, length);
  std::size_t written = 0;
  return winenv::write_pipe(pipe, bytes.data(), bytes.size(), written);
}

std::vector<char> result_body(std::int32_t reason, std::int32_t status, const std::int32_t* exit_status,
                              const std::string& text) {
  std::vector<char> body(8 + (exit_status != nullptr ? 4 : 0));
  std::memcpy(body.data(), &reason, 4);
  std::memcpy(body.data() + 4, &status, 4);
  if (exit_status != nullptr) std::memcpy(body.data() + 8, exit_status, 4);
  body.insert(body.end(), text.begin(), text.end());
  body.push_back('\0');
  return body;
}

}  // namespace batchserver

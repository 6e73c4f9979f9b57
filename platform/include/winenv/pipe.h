// Named pipes: "\\.\pipe\NAME" is a Unix stream socket in $WINENV_ROOT/pipes
// (a sticky, world-writable folder, like /tmp). Both ends check the other's
// account (peer credentials): a server takes clients of its own account and
// root only, and a client talks only to a server of its own account or root,
// so a pipe another account created under an expected name is refused
// (error 5) before a byte is sent. A pipe's socket is also open to its owner
// only (mode 0600).
//
// A pipe's files go when its instance is closed. A process killed outright
// leaves them behind; the next create_named_pipe in the folder removes every
// such leftover (an instance's process holds a lock beside its socket while
// it lives, so only the pipes of ended processes go).
//
// Byte mode, one instance per name. Reads wait for the whole count asked for
// (or the end of the stream), so a message written in one write is read back
// in one read. Error codes: 2 no such pipe, 5 access denied, 231 busy,
// 109 the other end has closed (read), 232 the other end has closed (write),
// 121 a wait timed out, 258 a connect wait timed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "winenv/descriptor.h"

namespace winenv {

class Pipe {
 public:
  Pipe() = default;
  ~Pipe();
  Pipe(Pipe&& other) noexcept;
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool valid() const { return listen_fd_.valid() || connection_fd_.valid(); }
  explicit operator bool() const { return valid(); }
  bool connected() const { return connection_fd_.valid(); }
  int connection() const { return connection_fd_.get(); }
  void close();

  // Used by the calls below.
  Descriptor listen_fd_;      // server side: the listening socket
  Descriptor connection_fd_;  // the connected stream
  Descriptor lock_fd_;        // server side: held while the instance lives
  std::string socket_path_;   // server side: the socket this instance created
};

// The socket file of a pipe name ("\\.\pipe\x"); empty for other names.
std::string pipe_socket_path(std::string_view name);

// Creates the server end of a pipe. 231 when a live instance exists, 5 when
// the name is held by another account, 161 for a name that is not a pipe.
Pipe create_named_pipe(std::string_view name);

// Waits up to `milliseconds` (or infinite) for a client; true when one is
// connected. False with 258 when the time ran out: the pipe keeps waiting
// and the call can be repeated. Clients of another account (not root) are
// turned away.
bool connect_named_pipe(Pipe& pipe, std::uint32_t milliseconds);

// Ends the current client's connection; the pipe goes on listening.
bool disconnect_named_pipe(Pipe& pipe);

// Connects to a pipe as its client. 5 when the pipe is served by another
// account (not root).
Pipe open_named_pipe(std::string_view name);

// Moves the connected client into a Pipe of its own (a connected end, like
// one of open_named_pipe), so the server can connect the next client while
// this one is served: what several instances of a pipe give on Windows.
// 233 when no client is connected.
Pipe detach_pipe_client(Pipe& server);

// Waits until the pipe exists and could accept a client: true, or false
// with 2 (no such pipe) or 121 (time-out).
bool wait_named_pipe(std::string_view name, std::uint32_t milliseconds);

bool read_pipe(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read);
// Reads what the pipe holds, as a byte-mode ReadFile does: waits for at
// least one byte and returns at most `size`, so one call may take several
// messages written back to back. 109 when the other end has closed and
// nothing is left.
bool read_pipe_some(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read);
// read_pipe that gives up when the whole count has not come within
// `milliseconds` (an overlapped read with a wait): false with 121, and
// bytes_read holds what did come.
bool read_pipe_within(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read, std::uint32_t milliseconds);
bool write_pipe(Pipe& pipe, const void* buffer, std::size_t size, std::size_t& bytes_written);

// Makes SIGINT, SIGTERM and SIGHUP remove the files of the pipes this
// process serves and then end it as they would have, as a process's pipes
// go with it on Windows however it ends. A program that these signals may
// end calls it once at start; a signal it was started to ignore stays
// ignored.
void remove_pipes_on_termination_signals();

// The process id and user id of the connected peer.
bool pipe_peer(const Pipe& pipe, std::uint32_t& process_id, std::uint32_t& user_id);

}  // namespace winenv

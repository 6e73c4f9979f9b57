// Named pipes as Unix stream sockets.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "posix/pipe_files.h"
#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/path.h"
#include "winenv/pipe.h"

namespace winenv {
namespace {

// Both ends of a pipe turn the name into a socket path by themselves through pipe_socket_path, so
// the rules for names must be the same in every process that uses them.
constexpr std::string_view pipe_prefix = "\\\\.\\pipe\\";

bool has_pipe_prefix(std::string_view name) {
  // A name that is only the prefix is refused: at least one character has to follow.
  if (name.size() <= pipe_prefix.size()) return false;
  for (std::size_t i = 0; i < pipe_prefix.size(); ++i) {
    const char a = name[i] == '/' ? '\\' : name[i];
    const char b = pipe_prefix[i];
    // Setting bit 0x20 folds the case of ASCII letters, so "\\.\PIPE\x" is accepted: 'P' is 0x50
    // and becomes 0x70, which is 'p'.
    if ((a | 0x20) != (b | 0x20)) return false;
  }
  return true;
}

// The folder of the sockets: sticky and open to all, like /tmp.
std::string pipe_folder() {
  const std::string folder = machine_root() + "/pipes";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    ::mkdir(machine_root().c_str(), 0755);
    // mkdir's mode is cut down by the umask, so chmod sets it again. This is done only by the
    // process that created the folder; an existing one keeps its mode. A failure is not reported
    // here but shows up when a file in the folder is opened or bound.
    if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);
  }
  return folder;
}

// The 64-bit FNV-1a hash: the byte is mixed in before the multiplication. std::hash would not do
// here, since its values need not agree between programs.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero: sun_path has 108 bytes on Linux, so 107
  // characters are the most that fit.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Connects a new socket to a path: the socket, or an empty one with errno.
Descriptor connect_to(const std::string& path) {
  sockaddr_un address{};
  if (!fill_address(path, address)) {
    // No system call has failed at this point, so errno is set by hand for open_named_pipe, which
    // picks its error from it.
    errno = ENAMETOOLONG;
    return {};
  }
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// The other end is of this account or root. Checked from both sides: the
// folder is open to all, so a pipe name proves nothing about who serves it.
bool peer_allowed(int fd) {
  // The kernel supplies these credentials, so the peer cannot forge them. If they cannot be read,
  // the peer is refused.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::geteuid() || credentials.uid == 0;
}

}  // namespace

Pipe::~Pipe() { close(); }

Pipe::Pipe(Pipe&& other) noexcept
    : listen_fd_(std::move(other.listen_fd_)),
      connection_fd_(std::move(other.connection_fd_)),
      lock_fd_(std::move(other.lock_fd_)),
      socket_path_(std::move(other.socket_path_)) {}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    // The pipe held so far is closed first, which also removes its files. Without the check for
    // self-assignment, that would destroy the very pipe being moved.
    close();
    listen_fd_ = std::move(other.listen_fd_);
    connection_fd_ = std::move(other.connection_fd_);
    lock_fd_ = std::move(other.lock_fd_);
    socket_path_ = std::move(other.socket_path_);
  }
  return *this;
}

// The socket's files go before the lock that guards the name.
void Pipe::close() {
  // Only a pipe with a listening socket owns files. A client's pipe has none, so closing it leaves
  // the server's socket in place.
  connection_fd_.reset();
  if (listen_fd_) {
    // The entry is dropped before the files are. Once they are gone another process may claim the
    // same name, and the signal handler must not then remove that process's files.
    detail::forget_live_pipe(socket_path_);
    ::unlink(socket_path_.c_str());
    ::unlink((socket_path_ + ".lock").c_str());
    listen_fd_.reset();
  }
  lock_fd_.reset();
  socket_path_.clear();
}

std::string pipe_socket_path(std::string_view name) {
  if (!has_pipe_prefix(name)) return {};
  const std::string_view rest = name.substr(pipe_prefix.size());
  std::string file;
  for (char c : rest) {
    // Escaping the separators keeps the name a single file in the folder, and escaping '%' keeps
    // different names apart: "a\b" becomes "a%5Cb", while a literal "a%5Cb" becomes "a%255Cb".
    // Letter case is kept after the prefix, so "A" and "a" are two pipes.
    if (c == '\\' || c == '/' || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      file += escaped;
    } else {
      file += c;
    }
  }
  std::string path = pipe_folder() + "/" + file;
  // A path too long for a socket address is replaced by 'h' and 16 hex digits, 17 characters
  // whatever the name's length. The hash is taken from the name before escaping. If the folder
  // alone is too long, fill_address still refuses the result.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    char hashed[24];
    std::snprintf(hashed, sizeof hashed, "h%016llx", static_cast<unsigned long long>(fnv1a(rest)));
    path = pipe_folder() + "/" + hashed;
  }
  return path;
}

// The order matters: claim the lock, remove a leftover socket, bind, listen, and only then note
// the pipe for the signal handler. Each failure after the claim removes the lock file while its
// lock is still held, so the name becomes free again.
Pipe create_named_pipe(std::string_view name) {
  const std::string path = pipe_socket_path(name);
  sockaddr_un address{};
  if (path.empty() || !fill_address(path, address)) {
    set_last_error(error_bad_pathname);
    return {};
  }
  // An instance lives while it holds the lock beside its socket; a socket
  // without a held lock was left behind and is replaced. What processes that
  // have ended left under other names goes too, as their pipes would have
  // gone with them on Windows.
  detail::remove_abandoned_pipes(path.substr(0, path.find_last_of('/')));
  // From here on no living instance can own the socket file, which is what permits the unlink
  // below. When the claim fails, it has already set the last error.
  Descriptor lock = detail::claim_pipe_name(path);
  if (!lock) return {};
  ::unlink(path.c_str());
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    set_last_error_from_errno();
    ::unlink((path + ".lock").c_str());
    return {};
  }
  // The mask makes bind create the socket with access for the owner only. It belongs to the whole
  // process, so it is put back at once; files that other threads create in between get the strict
  // mask too.
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd.get(), 16) != 0) {
    set_last_error(bound != 0 && bind_error == EADDRINUSE ? error_pipe_busy : error_from_errno(errno));
    fd.reset();
    // After a failed bind the socket file is not this call's own, so it is removed only when bind
    // succeeded and listen failed.
    if (bound == 0) ::unlink(path.c_str());
    ::unlink((path + ".lock").c_str());
    return {};
  }
  detail::note_live_pipe(path);
  Pipe pipe;
  pipe.listen_fd_ = std::move(fd);
  pipe.lock_fd_ = std::move(lock);
  pipe.socket_path_ = path;
  return pipe;
}

// Waits for a client on the listening socket. A pipe that already has one returns true at once,
// with error_pipe_connected as the last error.
bool connect_named_pipe(Pipe& pipe, std::uint32_t milliseconds) {
  if (!pipe.listen_fd_) {
    set_last_error(error_invalid_handle);
    return false;
  }
  if (pipe.connected()) {
    set_last_error(error_pipe_connected);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int timeout = -1;
    // The value 0xFFFFFFFF waits without limit. Otherwise the time left is worked out again on
    // each round: after an interruption at 100 of 250 ms, the next poll gets about 150.
    if (milliseconds != 0xFFFFFFFFu) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A deadline that has passed gives a negative number, which poll would take as waiting for
      // ever.
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    struct pollfd entry {
      pipe.listen_fd_.get(), POLLIN, 0
    };
    const int ready = ::poll(&entry, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      set_last_error_from_errno();
      return false;
    }
    if (ready == 0) {
      set_last_error(error_wait_timeout);
      return false;
    }
    Descriptor fd(::accept4(pipe.listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A client of another account is dropped and the wait goes on with the time that remains, so a
    // stranger's connection does not count as the caller's client.
    if (!fd || !peer_allowed(fd.get())) continue;
    pipe.connection_fd_ = std::move(fd);
    return true;
  }
}

bool disconnect_named_pipe(Pipe& pipe) {
  if (!pipe.listen_fd_) {
    set_last_error(error_invalid_handle);
    return false;
  }
  // Only the connection ends. The listening socket, its files and the lock stay, so
  // connect_named_pipe can take the next client under the same name.
  pipe.connection_fd_.reset();
  return true;
}

Pipe open_named_pipe(std::string_view name) {
  const std::string path = pipe_socket_path(name);
  if (path.empty()) {
    set_last_error(error_bad_pathname);
    return {};
  }
  Descriptor fd = connect_to(path);
  if (!fd) {
    switch (errno) {
      // A missing socket file and one that nobody listens on both mean that no server is there, so
      // they share one error.
      case ENOENT:
      case ECONNREFUSED:
        set_last_error(error_file_not_found);
        break;
      case EACCES:
      case EPERM:
        set_last_error(error_access_denied);
        break;
      case EAGAIN:
        set_last_error(error_pipe_busy);
        break;
      default:
        set_last_error_from_errno();
        break;
    }
    return {};
  }
  // The server is checked before the caller gets the pipe, so nothing is sent to a process of
  // another account.
  if (!peer_allowed(fd.get())) {
    set_last_error(error_access_denied);
    return {};
  }
  Pipe pipe;
  pipe.connection_fd_ = std::move(fd);
  return pipe;
}

// Hands the connection to a Pipe of its own, while the server keeps its socket and lock and can
// wait for another client. The new Pipe owns no files, so closing it does not end the server.
Pipe detach_pipe_client(Pipe& server) {
  if (!server.listen_fd_ || !server.connected()) {
    set_last_error(error_pipe_not_connected);
    return {};
  }
  Pipe client;
  client.connection_fd_ = std::move(server.connection_fd_);
  return client;
}

// Looks only for the socket file and does not try to connect, so a true result does not promise
// that the next open succeeds. The pause is at most 50 ms, even for 0xFFFFFFFF.
bool wait_named_pipe(std::string_view name, std::uint32_t milliseconds) {
  const std::string path = pipe_socket_path(name);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    set_last_error(error_file_not_found);
    return false;
  }
  // An instance that exists takes clients into its queue; a short pause lets
  // a busy one catch up before the caller tries again.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(milliseconds, 50)));
  return true;
}

namespace {

// One receive: `flags` MSG_WAITALL waits for the whole count, 0 for what
// is there (at least one byte).
bool receive(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read, int flags) {
  bytes_read = 0;
  if (!pipe.connected()) {
    set_last_error(error_pipe_not_connected);
    return false;
  }
  for (;;) {
    const ssize_t got = ::recv(pipe.connection_fd_.get(), buffer, size, flags);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      set_last_error(errno == ECONNRESET ? error_broken_pipe : error_from_errno(errno));
      return false;
    }
    // Zero bytes mean that the other end has closed, except when zero bytes were asked for; that
    // request succeeds.
    if (got == 0 && size > 0) {
      set_last_error(error_broken_pipe);
      return false;
    }
    bytes_read = static_cast<std::size_t>(got);
    return true;
  }
}

}  // namespace

// The count can still fall short when the other end closes or a signal arrives after part of the
// data, so callers have to compare bytes_read with size.
bool read_pipe(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read) {
  return receive(pipe, buffer, size, bytes_read, MSG_WAITALL);
}

bool read_pipe_some(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read) {
  return receive(pipe, buffer, size, bytes_read, 0);
}

// One deadline covers the whole message, however many pieces it arrives in. On a timeout or an
// error bytes_read still tells how much was received, and those bytes are gone from the socket. A
// size of zero succeeds without waiting.
bool read_pipe_within(Pipe& pipe, void* buffer, std::size_t size, std::size_t& bytes_read, std::uint32_t milliseconds) {
  bytes_read = 0;
  if (!pipe.connected()) {
    set_last_error(error_pipe_not_connected);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  auto* bytes = static_cast<char*>(buffer);
  while (bytes_read < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd entry {
      pipe.connection_fd_.get(), POLLIN, 0
    };
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      set_last_error_from_errno();
      return false;
    }
    if (ready == 0) {
      set_last_error(error_sem_timeout);
      return false;
    }
    // poll can announce data that is no longer there. A blocking receive could then run past the
    // deadline; this one returns EAGAIN and the loop polls again.
    const ssize_t got = ::recv(pipe.connection_fd_.get(), bytes + bytes_read, size - bytes_read, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      set_last_error(errno == ECONNRESET ? error_broken_pipe : error_from_errno(errno));
      return false;
    }
    if (got == 0) {
      // Data that came before the close is delivered as a success with a short count; the next
      // call then reports the broken pipe.
      if (bytes_read > 0) return true;
      set_last_error(error_broken_pipe);
      return false;
    }
    bytes_read += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_pipe(Pipe& pipe, const void* buffer, std::size_t size, std::size_t& bytes_written) {
  bytes_written = 0;
  if (!pipe.connected()) {
    set_last_error(error_pipe_not_connected);
    return false;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (bytes_written < size) {
    // send may accept only part of the data, so the loop continues from there. There is no time
    // limit: a peer that stops reading can block the caller. MSG_NOSIGNAL turns a closed peer into
    // EPIPE instead of a SIGPIPE, which would by default end the process.
    const ssize_t put = ::send(pipe.connection_fd_.get(), bytes + bytes_written, size - bytes_written, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      set_last_error(errno == EPIPE || errno == ECONNRESET ? error_no_data : error_from_errno(errno));
      return false;
    }
    bytes_written += static_cast<std::size_t>(put);
  }
  return true;
}

// The kernel recorded these values when the connection was set up, so the process may have ended
// since and its id may have been reused.
bool pipe_peer(const Pipe& pipe, std::uint32_t& process_id, std::uint32_t& user_id) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (!pipe.connected() ||
      ::getsockopt(pipe.connection_fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    set_last_error(error_invalid_handle);
    return false;
  }
  process_id = static_cast<std::uint32_t>(credentials.pid);
  user_id = credentials.uid;
  return true;
}

}  // namespace winenv

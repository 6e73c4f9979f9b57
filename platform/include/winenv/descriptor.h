// An owned POSIX descriptor: the one place a descriptor is closed.
//
// A Descriptor closes what it holds exactly once: when it is destroyed, when
// it is reset, or never, when release() hands the number on (to a library or
// a C interface that closes it itself, to the exec'd program, to another
// owner). Move-only, so two owners of one number cannot exist and a number
// is never closed twice (a second close could hit a descriptor that another
// thread has opened in the meantime). Closing keeps errno as it was, so a
// descriptor that goes out of scope on a failure path does not change the
// reason a caller is about to read.
#pragma once

namespace winenv {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes ownership of `fd` (-1 or any negative value: holds nothing).
  explicit Descriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // The number, still owned here (-1 when none is held).
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Gives up ownership: the number is returned and no longer closed here.
  [[nodiscard]] int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what is held (unless it is `fd` itself) and takes `fd`.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Both ends of a new anonymous pipe, close-on-exec. False with errno and the
// last error set; the Descriptors are then left empty.
bool open_pipe(Descriptor& read_end, Descriptor& write_end);

}  // namespace winenv

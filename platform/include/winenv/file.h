// Files opened by handle: open with access, sharing and disposition; read,
// write, seek, size, flush and close.
//
// Calls return false (open_file: an invalid File) on failure and set the
// last-error value. A file is in use by another process while another handle
// holds a byte-range lock on it (see lock.h): opening it for writing then
// fails with error_sharing_violation. Sharing flags are accepted for the
// callers' sake but do not restrict other openers on this platform. A folder
// (or a link to one) is never opened as a file: open_file fails with
// error_access_denied, whatever the access and disposition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "winenv/descriptor.h"

namespace winenv {

enum file_access : std::uint32_t {
  generic_read = 0x80000000u,
  generic_write = 0x40000000u,
};

enum file_share : std::uint32_t {
  share_none = 0,
  share_read = 1,
  share_write = 2,
  share_delete = 4,
};

enum class disposition : std::uint32_t {
  create_new = 1,         // fails with error_file_exists when present
  create_always = 2,      // truncates; sets error_already_exists when it was present
  open_existing = 3,      // fails with error_file_not_found / error_path_not_found
  open_always = 4,        // creates; sets error_already_exists when it was present
  truncate_existing = 5,  // needs generic_write
};

enum file_attribute : std::uint32_t {
  attribute_readonly = 0x01,
  attribute_hidden = 0x02,
  attribute_system = 0x04,
  attribute_directory = 0x10,
  attribute_archive = 0x20,
  attribute_device = 0x40,  // a device, pipe or socket: a name that is no file
  attribute_normal = 0x80,
  attribute_reparse_point = 0x400,  // a symbolic link (with the kind of what it names)
};
inline constexpr std::uint32_t invalid_file_attributes = 0xFFFFFFFFu;

enum class seek_origin { begin, current, end };

// An open file. Owns its descriptor (move-only, as its Descriptor is); not
// inherited by child processes unless made inheritable.
class File {
 public:
  File() = default;
  File(int descriptor, bool writable) : fd_(descriptor), writable_(writable) {}

  bool valid() const { return fd_.valid(); }
  explicit operator bool() const { return valid(); }
  int native() const { return fd_.get(); }
  bool writable() const { return writable_; }
  void close() { fd_.reset(); }
  // Gives up ownership of the descriptor.
  int release() { return fd_.release(); }
  bool set_inheritable(bool inheritable);

 private:
  Descriptor fd_;
  bool writable_ = false;
};

// Opens or creates a file. access is a combination of file_access values,
// share of file_share values; attributes apply to a newly created file.
File open_file(std::string_view path, std::uint32_t access, std::uint32_t share, disposition how,
               std::uint32_t attributes = attribute_normal);

// Reads up to size bytes; 0 bytes read at the end of the file.
bool read_file(File& file, void* buffer, std::size_t size, std::size_t& bytes_read);
// Writes all size bytes (short writes are retried).
bool write_file(File& file, const void* buffer, std::size_t size, std::size_t& bytes_written);
bool set_file_pointer(File& file, std::int64_t distance, seek_origin origin, std::int64_t* new_position = nullptr);
bool get_file_size(const File& file, std::uint64_t& size);
// True when both are open on one file (the same volume and file index),
// whatever names they were opened by; false when either cannot be asked.
bool same_file(const File& a, const File& b);
// Cuts or extends the file at the current position.
bool set_end_of_file(File& file);
bool flush_file_buffers(File& file);
// Starts writing the file's changed data in [offset, offset + length) to the
// disk and returns without waiting for it (a hint: the data is as safe as
// before). Lets a program writing a large file keep the disk busy while it
// works, instead of leaving it all to be written at once later, when the
// file is closed or moved over another. False when the file is not one the
// disk holds (a pipe, a device).
bool start_write_back(File& file, std::uint64_t offset, std::uint64_t length);

}  // namespace winenv

// The exec request record sent to the batch server: 1816 bytes, 32-bit
// little-endian integers, zero-filled before use. The definition files fill
// the user file paths and the current directory, btexecjob the arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace batch {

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
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record's integers are little-endian");

}  // namespace batch

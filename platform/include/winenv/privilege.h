// Privileges of the running process.
//
// A privilege is held when the process has the matching capability:
// "SeDebugPrivilege" (open and end other users' processes) is CAP_KILL,
// "SeShutdownPrivilege" CAP_SYS_BOOT, "SeBackupPrivilege" CAP_DAC_READ_SEARCH,
// "SeRestorePrivilege" CAP_DAC_OVERRIDE. Root holds them all.
#pragma once

#include <cstdint>
#include <string_view>

namespace winenv {

struct privilege {
  std::uint32_t id = 0;
};

// False with error_no_such_privilege for an unknown name.
bool lookup_privilege_value(std::string_view name, privilege& out);

// Enables (or disables) a privilege. Like the system's call it succeeds even
// when the process does not hold the privilege, and then leaves
// error_not_all_assigned in the last-error value; on full success the value
// is error_success.
bool adjust_privilege(privilege which, bool enable);

}  // namespace winenv

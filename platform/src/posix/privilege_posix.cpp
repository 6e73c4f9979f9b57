// Privileges as Linux capabilities.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

#include "winenv/error.h"
#include "winenv/privilege.h"

namespace winenv {
namespace {

struct known_privilege {
  std::string_view name;
  int capability;
};

// A privilege's id is its position here plus one, so inserting or reordering entries changes the
// ids.
constexpr std::array known{
    known_privilege{"SeDebugPrivilege", CAP_KILL},
    known_privilege{"SeShutdownPrivilege", CAP_SYS_BOOT},
    known_privilege{"SeBackupPrivilege", CAP_DAC_READ_SEARCH},
    known_privilege{"SeRestorePrivilege", CAP_DAC_OVERRIDE},
};

bool has_capability(int capability) {
  // Version 3 of the interface returns two 32-bit words, so the array needs both. Capability 22 is
  // bit 22 of word 0, and 33 would be bit 1 of word 1. If the call fails, being root decides.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> data{};
  if (::syscall(SYS_capget, &header, data.data()) != 0) return ::geteuid() == 0;
  const auto word = static_cast<std::size_t>(capability / 32);
  return (data[word].effective & (1u << (capability % 32))) != 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool lookup_privilege_value(std::string_view name, privilege& out) {
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (equal_ignoring_case(known[i].name, name)) {
      out.id = static_cast<std::uint32_t>(i + 1);
      return true;
    }
  }
  set_last_error(error_no_such_privilege);
  return false;
}

bool adjust_privilege(privilege which, bool enable) {
  if (which.id == 0 || which.id > known.size()) {
    set_last_error(error_no_such_privilege);
    return false;
  }
  const bool held = has_capability(known[which.id - 1].capability);
  // Nothing is switched on or off; the call only reports whether the capability is in effect. It
  // returns true even when it is not, so callers must look for error_not_all_assigned in the last
  // error.
  set_last_error(!enable || held ? error_success : error_not_all_assigned);
  return true;
}

}  // namespace winenv

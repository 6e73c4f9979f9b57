// Version keys of UNPATCH.INI's [!VERSION] section and the list of applied
// versions.
//
// A key is "<name>_<8 characters>_<6 characters>" (an 8-digit date and a
// 6-digit time of day, as the patch installer writes them); the two fields
// sort as text in the order the versions were applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rvputil {

// States of a version entry, compared without regard to case when read.
inline constexpr const char* state_patched = "PATCHED";
inline constexpr const char* state_unpatched = "UNPATCHED";
inline constexpr const char* state_removed = "REMOVED";

// The most applied versions held at once.
inline constexpr std::size_t max_versions = 256;

// The key with \ / : , ; * ? " < > | made '_': the name of the version's
// backup directory.
std::string sanitize_version_key(std::string_view key);

// The key without its last 16 characters (the two fields and their '_').
std::string version_display_name(std::string_view key);

// The 14 characters of the two fields: the last 14 characters of the key
// that are not '_'.
std::string version_timestamp(std::string_view key);

// Reads [!VERSION] of UNPATCH.INI. On success keys holds the PATCHED keys,
// oldest first, and the count is returned (0 is valid). -1 when the section
// is empty or missing (no message), or after error box 9 naming the first
// bad entry: one that is not "key=state", a key of the wrong shape, an
// unknown state, or a PATCHED entry beyond the 256th; or after the box
// "The section [!VERSION] of <path> is too long." when the section (its
// entries, each ended by a NUL) does not fit in 32767 bytes.
int read_version_list(const std::string& unpatch_ini, std::vector<std::string>& keys);

// The applied versions, oldest first: what the dialogs show and the
// uninstall and the backup deletion work through.
struct VersionList {
  std::vector<std::string> keys;            // as in UNPATCH.INI
  std::vector<std::string> sanitized_keys;  // the names of their backup directories
};

// Sets "[!VERSION] key=state"; does nothing when any text is empty.
bool write_version_state(const std::string& unpatch_ini, std::string_view key, std::string_view state);

}  // namespace rvputil

// The fixed file version of a program or library: the version resource's
// VS_FIXEDFILEINFO in a PE file. Product binaries are PE files; any other
// file has no version.
#pragma once

#include <cstdint>
#include <string_view>

namespace winenv {

// The file version, more significant 32 bits first (1.2.3.4 is
// 0x0001000200030004). False when the file has none: error_file_not_found
// and the other open errors, error_bad_exe_format for a file that is not a
// well-formed PE file (every offset is checked against the file; nothing
// outside it is read), error_resource_type_not_found for a PE file without a
// version resource, error_invalid_data for a version resource without its
// fixed part.
bool get_file_version(std::string_view path, std::uint64_t& version);

}  // namespace winenv

// Joining a directory and a name the way the patch files name their paths.
#pragma once

#include <string>
#include <string_view>

namespace rvputil {

// "<directory>\<name>". The directory is normalised first: a leading
// separator stays one '\' (so a network path keeps its "\\"), every later
// run of '\' and '/' becomes one '\', and a '\' is added at the end unless
// one is there (an empty directory gives "\"). The second byte of a
// double-byte character of the active code page is copied as it is and never
// taken for a separator. The name is appended unchanged.
std::string join_path(std::string_view directory, std::string_view name);

// True when a relative path from PATCH.CSV names something strictly inside
// the folder it is joined to: not rooted ('\' or '/' first), no ':' (a
// drive letter or a stream), no ".." component, no component of dots and
// blanks only other than "." (Windows drops trailing dots and blanks, which
// leaves nothing of such a name), and at least one component besides "."
// and empty ones: "", ".", ".\" or "x\.." name the folder itself, and a
// row that takes it for a file would delete the whole installation.
// Separators are found as join_path finds them.
bool stays_inside(std::string_view relative);

}  // namespace rvputil

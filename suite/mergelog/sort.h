// Sorting the lines of a file into another file in byte order, exactly as
// `LC_ALL=C sort` orders them (a line that is a prefix of another comes
// first), each written with a line feed.
//
// Memory stays within a budget: input beyond it is sorted in pieces that go
// to temporary files beside the output and are merged from there. Input
// that is already a concatenation of a few sorted runs (what a merge
// produces: one run per merged file) is merged run by run instead of being
// sorted from scratch.
#pragma once

#include <cstddef>
#include <string>

namespace mergelog {

inline constexpr std::size_t default_sort_budget = 256u * 1024 * 1024;

// False when a file cannot be read or written (the last error tells why).
bool sort_file(const std::string& input, const std::string& output, std::size_t memory_budget = default_sort_budget);

}  // namespace mergelog

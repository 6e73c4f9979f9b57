// How far an answer got: the bytes a TCP peer has acknowledged on a
// connection, as the kernel counts them. An answer cut short by the client
// is logged with what really reached it, not with what was queued.
#pragma once

#include <cstdint>

namespace pmxadm {

// Bytes acknowledged so far on a connected TCP socket; 0 when the kernel
// cannot tell (not TCP, or the socket is gone).
std::uint64_t acknowledged_bytes(int fd);

}  // namespace pmxadm

// How far an answer got: the bytes a TCP peer has acknowledged on a
// connection, as the kernel counts them. An answer cut short by the client
// is logged with what really reached it, not with what was queued.
#pragma once

#include <cstdint>

namespace pmxadm {

// Bytes acknowledged so far on a connected TCP socket; 0 when the kernel
// cannot tell (not TCP, or the socket is gone).
std::uint64_t acknowledged_bytes(int fd);

// Bytes written to the socket so far: those acknowledged and those still
// in its send queue. Where an answer begins, as the one before it may not
// have been acknowledged whole yet.
std::uint64_t written_bytes(int fd);

}  // namespace pmxadm

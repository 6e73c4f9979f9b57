// Listening sockets and the listener index that carries them from one
// generation to the next, so a restart refuses no connection.
#pragma once

#include <string>

#include "settings.h"

namespace pmxadm {

std::string listener_key(const listen_address& address);

// Makes the index hold a socket for every configured address: carried ones
// are kept, missing ones bound. False after logging when one cannot be bound.
bool open_listeners(const pmx_settings& settings);

// Closes every socket of the index (the server stops).
void close_listeners();

}  // namespace pmxadm

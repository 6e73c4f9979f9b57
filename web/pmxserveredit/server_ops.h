// The three operations of pmxserveredit on one server. Each returns the exit
// status (server_status) and has reported its failures.
#pragma once

#include "server_common.h"
#include "server_registry.h"

namespace web {

// Registers the service, lists the server, creates its directories and its
// configuration file from the template. A failure leaves nothing that this
// run made, and keeps what existed before. A symbolic link in the place of the
// configuration file is refused (2): the run never writes through a link it
// did not make. (A folder may be a link: an administrator's way of keeping a
// server on another disk.)
int server_add(const server_paths& paths, start_arguments_store store = store_start_arguments);
// 0 when the start arguments, directories and configuration file are all in
// place, 5 when something is missing.
int server_check(const server_paths& paths);
// Removes the service, the server list entry and the directory tree; the tree
// goes even when the service could not be removed. The directory is found as
// the service is, by the name without whitespace in any case; when several
// folders answer to it nothing is removed (2).
int server_delete(const server_paths& paths);

// Builds the configuration of a server from the template: the six log and
// trace directives are set for this server (the last top-level occurrence,
// or appended). 0, 2 or 3 (reported).
int generate_configuration(const server_paths& paths);

}  // namespace web

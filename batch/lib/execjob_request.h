// The exec request record sent to the batch server, under the batch
// library's name: its layout belongs to the wire protocol that the server
// shares (batchserver/wire.h).
#pragma once

#include "batchserver/wire.h"

namespace batch {

using execjob_request = batchserver::wire::execjob_request;

}  // namespace batch

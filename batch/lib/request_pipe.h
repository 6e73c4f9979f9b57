// The conversation with a batch server: the command's response pipe, one
// request on the server's request pipe, the wait for the server to connect
// (checking in one-second slices that it is still alive), and the answers.
// The names, frames and records on the pipes are the server's wire protocol
// (batchserver/wire.h).
#pragma once

#include <cstdint>
#include <string>

#include "batchserver/wire.h"
#include "execjob_request.h"
#include "winenv/pipe.h"
#include "winenv/process.h"

namespace batch {

namespace wire = batchserver::wire;

// "\\.\pipe\Quorv_RT_EJBServer\<server>" and "..._<pid>".
using wire::request_pipe_name;
using wire::response_pipe_name;

// 0 completed, 1 the batch service is not running, 3 the conversation could
// not start (the server name is too long for the pipe names, or the request
// pipe is served by another account), -1 any other failure. Every failure is
// shown. *exit_status is the application's status or 1.
int rti_send_execjob_message(const char* server, const execjob_request& request, int* exit_status,
                             winenv::Process& server_process);
// 0 completed, 1 service not running, 2 refused with reason 4096, 3 as
// above, -1 failure (the server did not answer properly).
int rti_send_killjob_message(const char* server, const execjob_request& request, winenv::Process& server_process);

// Opens a pipe as its client, with up to `attempts` tries while it is busy.
// An absent pipe and one of another account fail without a message (last
// error 2 or 5).
winenv::Pipe rti_open_name_pipe(const std::string& name, std::uint64_t attempts);

// 0 sent, -1 body too long, -2 write failed, -3 the server has closed the pipe.
int rti_send_message_to_pipe(winenv::Pipe& pipe, std::int32_t type, std::int32_t length, const void* body);

}  // namespace batch

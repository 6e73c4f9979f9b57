// The request handling of the processing model, as libmicrohttpd callbacks
// whose closure (cls) is the generation's site, for every callback.
#pragma once

#include <microhttpd.h>

#include <cstddef>

namespace pmxadm {

// MHD_OPTION_URI_LOG_CALLBACK: a request begins (its raw target).
void* request_begins(void* cls, const char* uri, MHD_Connection* connection);

// The access handler.
MHD_Result handle_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                          const char* version, const char* upload_data, std::size_t* upload_data_size,
                          void** request_context);

// MHD_OPTION_NOTIFY_COMPLETED: the access log line, the counters.
void request_ends(void* cls, MHD_Connection* connection, void** request_context, MHD_RequestTerminationCode code);

// MHD_OPTION_NOTIFY_CONNECTION (closure: the site): the per-connection request
// count, a refusal of the library's logged at the close, and the connection
// counts that MaxClients and a restart go by.
void connection_changes(void* cls, MHD_Connection* connection, void** socket_context,
                        MHD_ConnectionNotificationCode code);

// A message of the HTTP library, seen on the thread that serves the
// connection it concerns: a request the library refused itself is logged
// when that connection closes.
void note_library_message(const char* text);

// MHD_OPTION_UNESCAPE_CALLBACK: leaves arguments as sent; the path is decoded
// by the handler itself.
std::size_t leave_escaped(void* cls, MHD_Connection* connection, char* text);

}  // namespace pmxadm

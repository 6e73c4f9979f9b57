// The batch commands' side of the pipes: btexecjob's and btkilljob's
// conversation with a server that answers with any bytes. A thread plays
// the server: it takes the request on the request pipe and writes the
// input to the command's response pipe. The command must end with one of
// its documented results whatever it is sent.
//
// Input: one byte choosing exec (even) or kill (odd), then the answer bytes.
#include <csignal>
#include <string>
#include <thread>

#include "execjob_request.h"
#include "fuzz_support.h"
#include "request_pipe.h"
#include "winenv/pipe.h"
#include "winenv/process.h"

namespace {

constexpr const char* server = "fuzz";

void play_server(winenv::Pipe& requests, std::int32_t client, std::string_view answer) {
  if (!winenv::connect_named_pipe(requests, 10000)) return;
  char request[8 + sizeof(batch::execjob_request)];
  std::size_t got = 0;
  winenv::read_pipe(requests, request, 8, got);
  winenv::disconnect_named_pipe(requests);
  winenv::Pipe response = winenv::open_named_pipe(batch::response_pipe_name(server, client));
  if (!response) return;
  std::size_t written = 0;
  winenv::write_pipe(response, answer.data(), answer.size(), written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  fuzz::machine();
  std::signal(SIGPIPE, SIG_IGN);
  batch::execjob_request request{};
  request.process_id = static_cast<std::int32_t>(winenv::current_process_id());
  winenv::Pipe requests = winenv::create_named_pipe(batch::request_pipe_name(server));
  fuzz::require(requests.valid(), "the request pipe can be created");
  std::thread fake(play_server, std::ref(requests), request.process_id, fuzz::text_of(data + 1, size - 1));

  winenv::Process self = winenv::open_process(winenv::current_process_id());
  if (data[0] % 2 == 0) {
    int exit_status = 0;
    const int rc = batch::rti_send_execjob_message(server, request, &exit_status, self);
    fuzz::require(rc >= -1 && rc <= 1, "exec ends with 0, 1 or -1");
  } else {
    const int rc = batch::rti_send_killjob_message(server, request, self);
    fuzz::require(rc >= -1 && rc <= 2, "kill ends with 0, 1, 2 or -1");
  }
  fake.join();
  return 0;
}

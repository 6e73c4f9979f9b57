// The batch server's side of the request pipe: any byte stream a client
// sends is read frame by frame without a crash, no frame body exceeds the
// limit, and an exec request decodes only from a whole record into
// arguments, folder and paths that fit their fields.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "job.h"
#include "protocol.h"
#include "winenv/descriptor.h"
#include "winenv/pipe.h"

namespace {

void check_job(const batchserver::job_request& job, std::size_t body_size) {
  fuzz::require(body_size == sizeof(batchserver::wire::execjob_request), "only a whole record decodes");
  std::size_t arguments = 0;
  for (const std::string& argument : job.arguments) arguments += argument.size() + 1;
  // The last argument may run to the field's end without its NUL.
  fuzz::require(arguments <= 1024 + 1, "the arguments fit their field");
  fuzz::require(job.current_directory.size() <= 261, "the folder fits its field");
  fuzz::require(job.usrconf_cfg.size() <= 261, "the user file path fits its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;  // stays within one socket buffer: no writer thread needed
  int ends[2];
  fuzz::require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "a socket pair opens");
  winenv::Pipe pipe;
  pipe.connection_fd_.reset(ends[0]);
  {
    const winenv::Descriptor writer(ends[1]);  // closed once written: the reader then sees the end
    fuzz::require(size == 0 || write(writer.get(), data, size) == static_cast<ssize_t>(size), "the stream is written");
  }
  batchserver::message request;
  while (batchserver::read_message(pipe, request, 1000)) {
    fuzz::require(request.body.size() <= batchserver::wire::max_body, "a frame body stays within the limit");
    if (request.type != batchserver::wire::execjob) continue;
    const auto job = batchserver::decode_execjob(request.body);
    if (job) check_job(*job, request.body.size());
  }
  return 0;
}

// The two sides of the wire protocol read each other's records: an exec
// request laid out as the commands fill it decodes field by field on the
// server, and the server's result records carry their fields where the
// commands look for them.
#include "batchserver/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "job.h"
#include "protocol.h"

namespace batchserver {
namespace {

TEST(BatchServerWire, AnExecRequestAsTheCommandsFillItDecodesOnTheServer) {
  wire::execjob_request record{};
  record.argument_count = 3;
  record.process_id = 4242;
  std::strcpy(record.usrconf_cfg, "C:\\user\\usrconf.cfg");
  std::memcpy(record.arguments, "-Xmx1g\0Main\0arg one\0", 21);
  std::strcpy(record.current_directory, "C:\\work");
  std::vector<char> body(sizeof record);
  std::memcpy(body.data(), &record, sizeof record);

  const auto job = decode_execjob(body);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->client_pid, 4242);
  EXPECT_EQ(job->usrconf_cfg, "C:\\user\\usrconf.cfg");
  EXPECT_EQ(job->current_directory, "C:\\work");
  EXPECT_EQ(job->arguments, (std::vector<std::string>{"-Xmx1g", "Main", "arg one"}));
  body.pop_back();
  EXPECT_FALSE(decode_execjob(body).has_value()) << "only a whole record decodes";
}

TEST(BatchServerWire, ResultRecordsCarryTheirFieldsWhereTheCommandsReadThem) {
  const std::int32_t exit_status = 7;
  const auto exec = result_body(4106, wire::status_failed, &exit_status, "ZVBT56002-E busy");
  EXPECT_EQ(wire::get_int32(exec.data() + wire::result_reason), 4106);
  EXPECT_EQ(wire::get_int32(exec.data() + wire::result_status), wire::status_failed);
  EXPECT_EQ(wire::get_int32(exec.data() + wire::exec_result_exit_status), 7);
  EXPECT_STREQ(exec.data() + wire::exec_result_text, "ZVBT56002-E busy");
  const auto kill = result_body(wire::reason_kill_refused, wire::status_failed, nullptr, "ZVBT56001-E none");
  EXPECT_EQ(wire::get_int32(kill.data() + wire::result_reason), wire::reason_kill_refused);
  EXPECT_STREQ(kill.data() + wire::kill_result_text, "ZVBT56001-E none");
  EXPECT_EQ(kill.size(), wire::kill_result_text + std::strlen("ZVBT56001-E none") + 1);
}

}  // namespace
}  // namespace batchserver

// The audit-log library through the real loader: its settings file, the
// JSON record and appends from several processes at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auditlog.h"
#include "child_role.h"
#include "temp_machine.h"
#include "winenv/library.h"

namespace {

using winenv::testing::TempMachine;

// The library is copied into a folder of the test's with its settings.
std::string install_library(const TempMachine& machine, const std::string& conf) {
  const std::string folder = machine.host("lib");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(AUDITLOG_DLL, folder + "/auditlog.dll", std::filesystem::copy_options::overwrite_existing);
  // The settings must be in place before the first factory call, because the library reads them
  // once and keeps them.
  winenv::testing::write_host_file(folder + "/auditlog.conf", conf);
  return folder;
}

// Gives null when the factory is not exported. Passing a null folder is enough, as the library
// works out its folder from its own file.
auditlog_manager* manager_of(const winenv::Library& library) {
  auto factory = reinterpret_cast<rti_get_auditlog_manager_ex_fn>(
      winenv::get_proc_address(library, "rti_get_auditlog_manager_ex"));
  return factory != nullptr ? factory(nullptr) : nullptr;
}

// The record only borrows id and description, so both must outlive it. audit_record_init has to
// run before the assignments because it clears the text fields as well as setting the reserved
// words.
audit_record sample(const char* id, const char* description) {
  audit_record record;
  audit_record_init(&record);
  record.message_id = id;
  record.category = "ConfigurationAccess";
  record.result = "Success";
  record.object = "rovedo.conf";
  record.operation = "Update";
  record.description = description;
  return record;
}

// Appends 500 records through the library in the folder given.
WINENV_CHILD_ROLE(append_many) {
  // The exit status tells the parent which step failed: 1 when there is no manager, 2 when a
  // put_record is refused, 0 when all 500 records were accepted.
  winenv::Library library = winenv::load_library(argument + "/auditlog.dll");
  auditlog_manager* manager = manager_of(library);
  if (manager == nullptr) return 1;
  auditlog_logger* logger = manager->ops->get_logger(manager, "PMX");
  for (int i = 0; i < 500; ++i) {
    const std::string description = "record " + std::to_string(i);  // outlives the record that points to it
    const audit_record record = sample("ZVHS00001-I", description.c_str());
    if (logger->ops->put_record(logger, &record) != 0) return 2;
  }
  return 0;
}

std::vector<std::string> lines_of(const std::string& path) { return winenv::testing::read_host_lines(path); }

TEST(AuditlogTest, WritesOneJsonLinePerRecordForTargetIds) {
  TempMachine machine;
  // The space after the comma checks that patterns are trimmed. '?' stands for one character, so
  // ZVBT5415?-I takes ZVBT54156-I but not ZVBT54166-I, which already differs at the character
  // before it.
  const std::string folder = install_library(machine, "output=on\ntargets=ZVHS*, ZVBT5415?-I\nfile=out.log\n");
  winenv::Library library = winenv::load_library(folder + "/auditlog.dll");
  auditlog_manager* manager = manager_of(library);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->ops->is_output_enabled(manager), 1);
  // Holds only when the tests run under an effective user id whose account name is root.
  EXPECT_STREQ(manager->ops->get_user_name(manager), "root");
  auditlog_logger* logger = manager->ops->get_logger(manager, "PMX");
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->ops->is_output_target(logger, "ZVHS12345-I"), 1);
  EXPECT_EQ(logger->ops->is_output_target(logger, "ZVBT54156-I"), 1);
  EXPECT_EQ(logger->ops->is_output_target(logger, "ZVBT54166-I"), 0);
  EXPECT_EQ(logger->ops->is_output_target(logger, nullptr), 0);
  const audit_record record = sample("ZVHS12345-I", "quote \" backslash \\ tab \t end");
  ASSERT_EQ(logger->ops->put_record(logger, &record), 0);
  const auto lines = lines_of(folder + "/out.log");
  ASSERT_EQ(lines.size(), 1u);
  // The search begins at the user field because the time before it changes with each run; the
  // start of the line is checked separately below. The pid is this process's own, as the library
  // is loaded into it.
  EXPECT_NE(lines[0].find("\"user\":\"root\",\"pid\":" + std::to_string(::getpid()) +
                          ",\"component\":\"PMX\","
                          "\"message_id\":\"ZVHS12345-I\",\"category\":\"ConfigurationAccess\",\"result\":\"Success\","
                          "\"object\":\"rovedo.conf\",\"operation\":\"Update\","
                          "\"description\":\"quote \\\" backslash \\\\ tab \\u0009 end\"}"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].rfind("{\"time\":\"", 0), 0u);
}

TEST(AuditlogTest, OutputIsOffWithoutSettings) {
  TempMachine machine;
  const std::string folder = install_library(machine, "");
  // install_library always writes a conf, so it is removed again, before the factory reads it, to
  // reach the case of a missing file.
  std::filesystem::remove(folder + "/auditlog.conf");
  winenv::Library library = winenv::load_library(folder + "/auditlog.dll");
  auditlog_manager* manager = manager_of(library);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->ops->is_output_enabled(manager), 0);
}

TEST(AuditlogTest, SeveralProcessesAppendingAtOnceLoseNothing) {
  TempMachine machine;
  const std::string folder = install_library(machine, "output=on\ntargets=*\nfile=shared.log\n");
  winenv::testing::child a = winenv::testing::start_role("append_many", folder);
  // Both children are started before either is waited for, so that their appends can overlap.
  winenv::testing::child b = winenv::testing::start_role("append_many", folder);
  EXPECT_EQ(winenv::testing::wait_for_exit(a), 0);
  EXPECT_EQ(winenv::testing::wait_for_exit(b), 0);
  const auto lines = lines_of(folder + "/shared.log");
  // Two processes with 500 records each give 1000 lines. A lost record lowers the count, and
  // records running into each other would disturb the braces checked at both ends of a line.
  EXPECT_EQ(lines.size(), 1000u);
  for (const auto& line : lines) {
    ASSERT_EQ(line.front(), '{');
    ASSERT_EQ(line.back(), '}');
  }
}

}  // namespace

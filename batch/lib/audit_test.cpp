/*
 * Tests the audit functions by running them in a child process and checking its output, warnings
 * and audit file. The library is bound once per process, so each scenario needs a fresh one. The
 * child role performs the calls named by its argument, while the fixture decides beforehand which
 * library and settings the child will find. Real and fake libraries take turns, to check the
 * written text on one side and the loading order and failures on the other.
 */
#include "audit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch_install.h"
#include "child_role.h"
#include "message.h"

namespace batch {
namespace {

using testing::BatchInstall;

// Binds the audit log and writes the records the argument names.
WINENV_CHILD_ROLE(audit) {
  // Must come before the records: it binds the library and installs the hook that the "die" case
  // depends on.
  auditlog_manager* manager = rti_audit_init();
  std::printf("manager=%s\n", manager != nullptr ? "yes" : "no");
  const char* user = manager != nullptr ? manager->ops->get_user_name(manager) : "";
  // This case attempts six records. Five have IDs beginning with ZVBT54; the sixth, ZVBT99999-I,
  // is there to be filtered out.
  if (argument == "start") {
    const char* argv[] = {"btexecjob", "srv", "-Dk=v", "Main", "a", "b"};
    std::printf("start=%d\n",
                rti_audit_command_start("ZVBT54156-I", "StartStop", "Main", "Start", user, "btexecjob", 6, argv));
    // A null object and an argument count of 1 cover the smallest start record.
    const char* bare[] = {"btexecjob"};
    rti_audit_command_start("ZVBT54156-I", "StartStop", nullptr, "Start", user, "btexecjob", 1, bare);
    rti_audit_command_success("ZVBT54157-I", "StartStop", "Main", "Start", user, "btexecjob");
    rti_audit_command_failure("ZVBT54164-W", "StartStop", "srv", "Stop", user, "btkilljob");
    std::printf("untargeted=%d\n",
                rti_audit_command_success("ZVBT99999-I", "StartStop", "x", "Start", user, "btexecjob"));
    rti_audit_application_stop_failed();
  } else if (argument == "shortage") {
    std::printf("shortage=%d\n", rti_audit_memory_shortage());
  } else if (argument == "die") {
    // Does not return normally: the process is expected to end with status 1, after the hook has
    // written its record.
    rti_memory_shortage("load_config");
  }
  return 0;
}

std::vector<std::string> lines_of(const std::string& path) { return winenv::testing::read_host_lines(path); }

class AuditTest : public ::testing::Test {
 protected:
  // Places the real library and its settings side by side in the home's library folder. A second
  // call replaces the settings, and audit.log is expected in the same folder.
  void install_real(const std::string& conf) {
    install.place(AUDITLOG_DLL, install.common_lib() + "/auditlog.dll");
    winenv::testing::write_host_file(install.common_lib() + "/auditlog.conf", conf);
  }
  std::string audit_file() const { return install.common_lib() + "/audit.log"; }
  BatchInstall install;
};

TEST_F(AuditTest, CommandRecordsCarryTheirExactDescriptions) {
  install_real("output=on\ntargets=ZVBT54*\nfile=audit.log\n");
  const auto result = install.run("audit", "start");
  // The filtered record still reports 0, since not being a target counts as success.
  EXPECT_EQ(result.out, "manager=yes\nstart=0\nuntargeted=0\n");
  EXPECT_EQ(result.err, "");
  const auto records = lines_of(audit_file());
  // Asserts rather than expects, because the checks below index records 0 to 4.
  ASSERT_EQ(records.size(), 5u);
  const auto has = [&](std::size_t i, const std::string& text) {
    EXPECT_NE(records[i].find(text), std::string::npos) << records[i];
  };
  has(0, "\"user\":\"root\"");
  has(0,
      "\"message_id\":\"ZVBT54156-I\",\"category\":\"StartStop\",\"result\":\"Occurrence\",\"object\":\"Main\","
      "\"operation\":\"Start\",\"description\":\"root executed the command (btexecjob srv -Dk=v Main a b).\"");
  // The null object has become an empty string.
  has(1, "\"object\":\"\",");
  has(1, "\"description\":\"root executed the command (btexecjob).\"");
  has(2, "\"result\":\"Success\"");
  has(2, "\"description\":\"The command (btexecjob) executed by root was successful.\"");
  has(3, "\"description\":\"An attempt by root to execute the command (btkilljob) has failed.\"");
  has(4, "\"message_id\":\"ZVBT54167-E\"");
  // The parentheses are empty because the child does not set a server name.
  has(4, "\"description\":\"An attempt to stop the batch application started by the server () has failed.\"");
}

TEST_F(AuditTest, TheLibraryInTheHomeIsPreferredToTheSearchPath) {
  install_real("output=on\ntargets=*\nfile=audit.log\n");
  // The program folder is where the bare name is found, so both libraries are within reach and the
  // order of loading decides.
  install.place(FAKE_AUDITLOG_DLL, install.program_folder() + "/auditlog.dll");
  harness::run_options options;
  options.environment = {"FAKE_AUDIT_FILE=" + install.machine().host("fake.txt")};
  install.run("audit", "start", options);
  // With targets=* the ZVBT99999-I record passes too, which makes six instead of five. The missing
  // fake.txt shows that the fake library was not used.
  EXPECT_EQ(lines_of(audit_file()).size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(install.machine().host("fake.txt")));
  // With the home's copy gone, the same run has to fall back to the bare name and reach the fake
  // library.
  std::filesystem::remove(install.common_lib() + "/auditlog.dll");
  install.run("audit", "start", options);
  const auto fake = lines_of(install.machine().host("fake.txt"));
  ASSERT_EQ(fake.size(), 6u);
  EXPECT_EQ(fake[0], "ZVBT54156-I|Main|fakeuser executed the command (btexecjob srv -Dk=v Main a b).");
}

TEST_F(AuditTest, BindingFailuresWarnOnceAndRecordsAreSkipped) {
  const auto none = install.run("audit", "start");
  // Both calls give -1 because rti_audit_put answers 102 without a manager.
  EXPECT_EQ(none.out, "manager=no\nstart=-1\nuntargeted=-1\n");
  const std::string home = install.windows_ejb_home().substr(0, install.windows_ejb_home().rfind('\\'));
  // Just the first line is compared: it is the binding warning, and the failed records add
  // warnings of their own after it.
  EXPECT_EQ(none.err.substr(0, none.err.find('\n') + 1),
            "ZVBT40069-W The library cannot be loaded. (path = " + home + "\\common\\lib\\auditlog.dll)\n");

  // This library loads but lacks the factory function. The shortage case returns 1 before any
  // write, so the whole error output is the one binding warning; 127 is the Windows code for a
  // procedure that was not found.
  install.place(FAKE_AUDITLOG_NOFACTORY_DLL, install.common_lib() + "/auditlog.dll");
  const auto no_factory = install.run("audit", "shortage");
  EXPECT_EQ(no_factory.out, "manager=no\nshortage=1\n");
  EXPECT_EQ(no_factory.err,
            "ZVBT40070-W An error has occurred in the system call. (name = GetProcAddress, details = "
            "auditlog_wrapper(165), errno = 127)\n");
}

TEST_F(AuditTest, AFailingWriteIsAWarningWithTheKindsTag) {
  install.place(FAKE_AUDITLOG_DLL, install.common_lib() + "/auditlog.dll");
  harness::run_options options;
  // Makes the write fail with 7, which must reappear as errno in the warning, next to the tag and
  // position of the start kind.
  options.environment = {"FAKE_AUDIT_PUT_RESULT=7"};
  const auto result = install.run("audit", "start", options);
  EXPECT_NE(result.out.find("start=-1\n"), std::string::npos);
  EXPECT_EQ(
      result.err.substr(0, result.err.find('\n') + 1),
      "ZVBT40067-W An attempt to output the audit log has failed. (start)(details = btauditlog(445), errno = 7)\n");
}

TEST_F(AuditTest, MemoryShortageIsRecordedOnlyWhenOutputIsOn) {
  // The target list would accept the record, so the 1 comes from the output switch alone.
  install_real("output=off\ntargets=*\n");
  EXPECT_EQ(install.run("audit", "shortage").out, "manager=yes\nshortage=1\n");
  install_real("output=on\ntargets=ZVBT54155-E\nfile=audit.log\n");
  const auto died = install.run("audit", "die");
  EXPECT_EQ(died.status, 1);
  EXPECT_NE(died.err.find("ZVBT40017-E A memory shortage occurred. (load_config)"), std::string::npos);
  const auto records = lines_of(audit_file());
  // Exactly one record proves that the hook ran once and that its message ID matched the single
  // target.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"message_id\":\"ZVBT54155-E\",\"category\":\"Failure\",\"result\":\"Failure\","
                            "\"object\":null,\"operation\":\"Occur\",\"description\":\"A memory shortage occurred.\""),
            std::string::npos)
      << records[0];
}

}  // namespace
}  // namespace batch

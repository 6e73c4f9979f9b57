/*
 * Runs read_settings against an installed sample whose UNPATCH.INI and registry are altered to
 * make single checks fail. The fixture keeps the untouched file text, and each alteration starts
 * from it. Results are judged by the Settings fields and by the transcript, which records the
 * message boxes shown. The transcript keeps growing within a test, so the table test compares only
 * what a read has added.
 */
#include "settings.h"

#include <filesystem>

#include "rvputil_fixture.h"
#include "scoped_environment.h"

namespace rvputil {
namespace {

using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

class SettingsTest : public testing::RvputilTest {
 protected:
  void SetUp() override {
    // The sample has to be installed first, since original is read from the file it puts in place.
    program_dir = install_sample();
    ini = program_dir + "UNPATCH.INI";
    original = read_host_file(machine.host("patch/UNPATCH.INI"));
  }
  // The sample's UNPATCH.INI with one line replaced.
  void change(const std::string& line, const std::string& replacement) {
    // Starting from original rather than the file on disk undoes the previous change, so table
    // rows do not add up.
    std::string text = original;
    const auto at = text.find(line);
    // A failed ASSERT leaves only this helper, not the calling test, which would go on with the
    // file unchanged.
    ASSERT_NE(at, std::string::npos) << line;
    text.replace(at, line.size(), replacement);
    write_host_file(machine.host("patch/UNPATCH.INI"), text);
  }
  std::string program_dir, ini, original;
};

TEST_F(SettingsTest, TheSampleReads) {
  winenv::testing::ScopedEnvironment env;
  // Unset so that a variable inherited from the surrounding environment cannot decide the result.
  env.set("WINDOWRESPONSE", std::nullopt);
  Settings settings;
  ASSERT_TRUE(read_settings(ini, settings));
  EXPECT_EQ(settings.product_id, "VLM-APPSRV-01");
  EXPECT_EQ(settings.product_name, "Velmora Application Server");
  EXPECT_FALSE(settings.administrator_required);
  EXPECT_TRUE(settings.administrator);
  EXPECT_TRUE(settings.delay_write);
  EXPECT_FALSE(settings.window_response);
  EXPECT_EQ(settings.history_key, "AppServer\\History");
  EXPECT_EQ(settings.update_version_key, "AppServer:CurrentVersion");
  EXPECT_EQ(settings.current_version, "0102");
  // An empty transcript shows that a good read brings up no box.
  EXPECT_EQ(transcript(), "");

  struct row {
    const char* ini_value;
    std::optional<std::string> variable;
    bool on;
  };
  // YES and NO in the variable win over the file in both directions, while "maybe", an empty
  // variable and an unset one leave the file's value.
  for (const row& r : {row{"yes", std::nullopt, true}, row{"YES", "NO", false}, row{"NO", "yes", true},
                       row{"no", "maybe", false}, row{"YES", "", true}}) {
    change("WINDOWRESPONSE=NO", std::string("WINDOWRESPONSE=") + r.ini_value);
    env.set("WINDOWRESPONSE", r.variable);
    ASSERT_TRUE(read_settings(ini, settings));
    EXPECT_EQ(settings.window_response, r.on) << r.ini_value << " " << r.variable.value_or("(unset)");
  }
}

TEST_F(SettingsTest, AdministratorRightsAreCheckedWhenAsked) {
  change("Administrator=NO", "Administrator=yes");
  Settings settings;
  // The read succeeds even though the rights check fails; only the flag tells.
  ASSERT_TRUE(read_settings(ini, settings));
  EXPECT_TRUE(settings.administrator_required);
  EXPECT_FALSE(settings.administrator);  // the machine has no Session Manager\Environment key yet
  // A key without values is enough, because the check does no more than open it.
  import_registry(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n");
  ASSERT_TRUE(read_settings(ini, settings));
  EXPECT_TRUE(settings.administrator);
}

TEST_F(SettingsTest, TheFirstBadValueShowsItsBoxAndEndsTheRead) {
  struct row {
    std::string line, replacement;
    std::string box;  // the message text, with "@" for the UNPATCH.INI path
  };
  // Rows follow the order of the checks, then come damaged files. The overlong values are mostly
  // one past their limit, such as 24 characters against 23 for Productid and 168 against 167 for
  // HISTORYKEY. The binary row passes an explicit length because its text begins with a NUL.
  const row rows[] = {
      {"ROOTDIRVERSION=1", "ROOTDIRVERSION=1234", "(ROOTDIRVERSION)@ is not valid."},
      {"UNPATCHVERSION=01-00", "UNPATCHVERSION=", "(UNPATCHVERSION)@ is not valid."},
      {"Productid=VLM-APPSRV-01", "Productid=" + std::string(24, 'P'), "(Productid)@ is not valid."},
      {"Productname=Velmora Application Server", "Productname=" + std::string(256, 'N'),
       "(Productname)@ is not valid."},
      {"Administrator=NO", "Administrator=maybe", "(Administrator)@ is not valid."},
      {"Delaywrite=YES", "Delaywrite=", "(DelayWrite)@ is not valid."},
      {"HISTORYKEY=AppServer\\History", "HISTORYKEY=" + std::string(168, 'H'), "(HISTORYKEY)@ is not valid."},
      {"HISTORYKEY=AppServer\\History", "HISTORYKEY=AppServer\\Absent", "AppServer\\\\Absent is not found."},
      {"UpdateVersionKey=AppServer:CurrentVersion", "UpdateVersionKey=", "(UpdateversionKey)@ is not valid."},
      {"UpdateVersionKey=AppServer:CurrentVersion", "UpdateVersionKey=AppServer:Other",
       "AppServer:Other is not found."},
      {"UpdateVersionKey=AppServer:CurrentVersion", "UpdateVersionKey=AppServer", "AppServer is not found."},
      {"[!VERSION]", "[!VERSIONS]", "(Version)@ is not valid."},
      {"ROOTDIRVERSION=1", "ROOTDIRVERSION=" + std::string(10000, '1'), "(ROOTDIRVERSION)@ is not valid."},
      {original, "", "(ROOTDIRVERSION)@ is not valid."},                                            // empty
      {original, original.substr(0, original.find("[!Registry]")), "(HISTORYKEY)@ is not valid."},  // cut short
      {"[!Common]\r\nROOTDIRVERSION=1", std::string("\x00\x01\xFF\xFE[!Common\x00]\r\nROOT\x00=1", 20),
       "(ROOTDIRVERSION)@ is not valid."},
  };
  // The transcript shows texts escaped, with backslashes doubled, so the expected path needs the
  // same treatment.
  const std::string escaped_ini = testing::shown(ini);
  for (const row& r : rows) {
    // A row that gives original as its line replaces the whole file, as that text is found at
    // position 0.
    change(r.line, r.replacement);
    std::string box = r.box;
    if (const auto at = box.find('@'); at != std::string::npos) box.replace(at, 1, escaped_ini);
    const std::size_t before = transcript().size();
    Settings settings;
    EXPECT_FALSE(read_settings(ini, settings)) << r.replacement;
    // Comparing the entire added text, not searching in it, proves that exactly one box appeared
    // and that reading stopped there.
    EXPECT_EQ(transcript().substr(before), "message \"Error\" error ok \"" + box + "\"\n  -> ok (no answer given)\n")
        << r.replacement;
  }
}

TEST_F(SettingsTest, AMissingFileOrACurrentVersionTooLongToHold) {
  Settings settings;
  // Twelve characters, one more than a current version may have, so the existing value is reported
  // as not found.
  import_registry(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\AppServer]\r\n"
      "\"CurrentVersion\"=\"0102-abcdefg\"\r\n");
  EXPECT_FALSE(read_settings(ini, settings));
  EXPECT_EQ(settings.product_id, "VLM-APPSRV-01");  // what was read before the failure stays
  std::filesystem::remove(machine.host("patch/UNPATCH.INI"));
  // A directory now bears the file's name, which must count as no file although the path exists.
  std::filesystem::create_directory(machine.host("patch/UNPATCH.INI"));
  EXPECT_FALSE(read_settings(ini, settings));
  // Both boxes are in one transcript by now, so each is searched for separately.
  EXPECT_NE(transcript().find("\"AppServer:CurrentVersion is not found.\""), std::string::npos);
  EXPECT_NE(transcript().find("UNPATCH.INI is not found.\""), std::string::npos);
}

}  // namespace
}  // namespace rvputil

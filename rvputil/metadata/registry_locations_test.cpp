/*
 * Checks the two path syntaxes first as plain text splitting, then reads and writes through a
 * registry that the fixture fills from .reg text. The splitting tests are tables whose rows give
 * an input, whether it parses and the expected parts. The last test runs in sequence on one
 * registry, so its later reads depend on the earlier writes.
 */
#include "registry_locations.h"

#include "rvputil_fixture.h"

namespace rvputil {
namespace {

using testing::RvputilTest;

TEST(RegistryLocationTest, UpdateVersionKeyForms) {
  struct row {
    std::string text;
    bool ok;
    std::string subkey, value;
  };
  // The long rows sit on the length limits of the rooted form. The last row lacks the final E of
  // the root name, so it falls back to the relative form and the name becomes part of the subkey.
  const row rows[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X:Ver", true, "SOFTWARE\\X", "Ver"},
      {"hkey_local_machine\\SOFTWARE\\X:Ver", true, "SOFTWARE\\X", "Ver"},
      {"Product\\Update:Ver", true, "SOFTWARE\\VELMORA\\Product\\Update", "Ver"},
      {"Product:Ver:More", true, "SOFTWARE\\VELMORA\\Product", "Ver:More"},
      {"Product\\Update", false, "", ""},
      {"HKEY_LOCAL_MACHINE\\X:", false, "", ""},    // 21 characters
      {"HKEY_LOCAL_MACHINE\\X:V", true, "X", "V"},  // 22
      {"HKEY_LOCAL_MACHINE:V", false, "", ""},      // 20
      {"HKEY_LOCAL_MACHIN:V", true, "SOFTWARE\\VELMORA\\HKEY_LOCAL_MACHIN", "V"},
  };
  for (const row& r : rows) {
    // A fresh location for each row keeps one row's parts from satisfying the next.
    registry_location location;
    EXPECT_EQ(split_update_version_key(r.text, location), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(location.root, winenv::hive::local_machine);
    EXPECT_EQ(location.subkey, r.subkey) << r.text;
    EXPECT_EQ(location.value_name, r.value) << r.text;
  }
}

TEST(RegistryLocationTest, RegistryPathForms) {
  struct row {
    std::string text;
    bool ok;
    winenv::hive root;
    std::string subkey, value;
  };
  // Here the root must match in case, so the lower-case row fails although the UpdateVersionKey
  // form accepts that spelling. In failing rows the hive and the empty strings are fillers that
  // are not compared.
  const row rows[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\P:Dir", true, winenv::hive::local_machine, "SOFTWARE\\P", "Dir"},
      {"HKEY_CURRENT_USER\\Env", true, winenv::hive::current_user, "Env", ""},
      {"HKEY_USERS\\a:b:c", true, winenv::hive::users, "a", "b:c"},
      {"HKEY_CURRENT_CONFIG\\k:", true, winenv::hive::current_config, "k", ""},
      {"HKEY_CLASSES_ROOT\\.x:", true, winenv::hive::classes_root, ".x", ""},
      {"hkey_local_machine\\SOFTWARE:Dir", false, winenv::hive::local_machine, "", ""},
      {"HKEY_LOCAL_MACHINE\\", false, winenv::hive::local_machine, "", ""},
      {"HKEY_LOCAL_MACHINE:Dir", false, winenv::hive::local_machine, "", ""},
      {"SOFTWARE\\P:Dir", false, winenv::hive::local_machine, "", ""},
  };
  for (const row& r : rows) {
    registry_location location;
    EXPECT_EQ(split_registry_path(r.text, location), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(location.root, r.root) << r.text;
    EXPECT_EQ(location.subkey, r.subkey) << r.text;
    EXPECT_EQ(location.value_name, r.value) << r.text;
  }
}

TEST_F(RvputilTest, CurrentVersionRoundTripsThroughTheRegistry) {
  // "Eleven" just fits the limit of 11 characters and "Long" is one over it. "Number" has a type
  // that the string read refuses.
  import_registry(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\Prod]\r\n\"Ver\"=\"0102\"\r\n\"Long\"=\"123456789012\"\r\n"
      "\"Eleven\"=\"12345678901\"\r\n\"Number\"=dword:00000102\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"Dir\"=\"C:\\\\app\"\r\n@=\"default\"\r\n");
  std::string version;
  EXPECT_EQ(read_current_version("Prod:Ver", version), 0);
  EXPECT_EQ(version, "0102");
  // The full path in another case reaches the same value as "Prod:Ver", because registry names
  // ignore case.
  EXPECT_EQ(read_current_version("HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\prod:VER", version), 0);
  EXPECT_EQ(read_current_version("Prod:Eleven", version), 0);
  EXPECT_EQ(version, "12345678901");
  // In order: too long, not a string, no such value, no such key, and no ':' to split at.
  for (const char* failing : {"Prod:Long", "Prod:Number", "Prod:Absent", "Nowhere:Ver", "Prod"}) {
    EXPECT_EQ(read_current_version(failing, version), 1) << failing;
  }
  // The first write replaces an existing value and the later one to "Prod:New" adds a value;
  // reading back shows that each landed.
  EXPECT_EQ(write_current_version("Prod:Ver", "0101"), 0);
  EXPECT_EQ(read_current_version("Prod:Ver", version), 0);
  EXPECT_EQ(version, "0101");
  EXPECT_EQ(write_current_version("Prod:New", "7"), 0);
  EXPECT_EQ(read_current_version("Prod:New", version), 0);
  EXPECT_EQ(version, "7");
  EXPECT_EQ(write_current_version("Missing\\Key:Ver", "1"), 1);  // the key is not created

  std::string value;
  EXPECT_EQ(read_registry_path_value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other:Dir", value), 0);
  EXPECT_EQ(value, "C:\\app");
  // With no ':' the path names the key's default value, the "@" line of the import.
  EXPECT_EQ(read_registry_path_value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other", value), 0);
  EXPECT_EQ(value, "default");
  EXPECT_EQ(read_registry_path_value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other:None", value), 1);
  EXPECT_TRUE(history_key_opens("Prod", false));
  EXPECT_TRUE(history_key_opens("Prod", true));
  EXPECT_FALSE(history_key_opens("Absent", false));
}

}  // namespace
}  // namespace rvputil

/*
 * Exercises the service functions on a temporary machine's registry and checks the results both
 * through those functions and through the raw registry keys. The ServiceTest fixture opens a
 * manager with all rights before each test, and tests create their services through it. The limits
 * of a user without write access are checked in a child role that reports by exit code. The
 * damaged registry has a test without the fixture, because the file must be spoiled before a
 * manager is opened.
 */
#include "winenv/service.h"

#include <gtest/gtest.h>

#include "../testing/child_role.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/path.h"
#include "winenv/registry.h"

namespace winenv {
namespace {

using testing::TempMachine;

const RegistryKey hklm = RegistryKey::root(hive::local_machine);

// A configuration that create_service accepts. The display name is a parameter because it must
// differ from those of other services; the type, start type and error control stay at the struct's
// defaults, which the first test expects as 0x10, 3 and 1.
service_config web_config(std::string display_name) {
  service_config config;
  config.binary_path = "\"C:\\web\\rovedo.exe\" -k runservice";
  config.display_name = std::move(display_name);
  config.dependencies = {"Tcpip", "Afd"};
  return config;
}

// Exits 0 when a reader may look at services but not change them.
WINENV_CHILD_ROLE(service_as_user) {
  // Each step has its own exit code from 100 to 104, so the parent's failure message tells which
  // one went wrong.
  ServiceManager reader;
  if (open_sc_manager(sc_manager_connect | sc_manager_enumerate_service, reader) != error_success) return 100;
  std::vector<std::string> names;
  // The argument is the name of the one service the parent has created; the list must hold it and
  // nothing else.
  if (enum_services(reader, names) != error_success || names != std::vector<std::string>{argument}) return 101;
  Service seen;
  if (open_service(reader, argument, service_query_config, seen) != error_success) return 102;
  ServiceManager writer;
  if (open_sc_manager(sc_manager_all_access, writer) != error_access_denied) return 103;
  Service deleter;
  // The same service opened for reading above, so this refusal comes from the rights asked for and
  // not from a missing key.
  if (open_service(reader, argument, service_all_access, deleter) != error_access_denied) return 104;
  return 0;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(open_sc_manager(sc_manager_all_access, manager), error_success); }
  // Gives back only the code; the service handle ends with the call.
  std::uint32_t create(std::string_view name, const service_config& config) {
    Service service;
    return create_service(manager, name, config, service_all_access, service);
  }
  // Uses EXPECT because the ASSERT macros work only in functions returning void. After a failed
  // read the caller gets an empty value to compare.
  registry_value value_of(const std::string& key_path, std::string_view name) {
    RegistryKey key;
    registry_value value;
    EXPECT_EQ(reg_open_key(hklm, key_path, key_read, key), error_success) << key_path;
    EXPECT_EQ(reg_get_value(key, name, value), error_success) << name;
    return value;
  }

  // Declared before the manager, so the machine is set up first and torn down last.
  TempMachine machine;
  ServiceManager manager;
};

TEST_F(ServiceTest, ACreatedServiceIsTheRegistryKeyWindowsUses) {
  ASSERT_EQ(create("web1", web_config("web 1")), error_success);
  // Spelled in other cases than the created "web1", because key lookups must ignore case.
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\WEB1";
  const struct {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  } expected[] = {
      {"Type", reg_dword, registry_dword_data(0x10)},
      {"Start", reg_dword, registry_dword_data(3)},
      {"ErrorControl", reg_dword, registry_dword_data(1)},
      {"ImagePath", reg_expand_sz, registry_string_data("\"C:\\web\\rovedo.exe\" -k runservice")},
      {"DisplayName", reg_sz, registry_string_data("web 1")},
      {"DependOnService", reg_multi_sz, registry_multi_string_data({"Tcpip", "Afd"})},
      {"ObjectName", reg_sz, registry_string_data("LocalSystem")},
  };
  for (const auto& e : expected) {
    const registry_value value = value_of(key, e.name);
    EXPECT_EQ(value.type, e.type) << e.name;
    EXPECT_EQ(value.data, e.data) << e.name;
  }

  Service opened;
  ASSERT_EQ(open_service(manager, "Web1", service_query_config, opened), error_success);
  // Opened as "Web1", but the handle carries the name as it was created.
  EXPECT_EQ(opened.name(), "web1");
  service_config config;
  ASSERT_EQ(query_service_config(opened, config), error_success);
  EXPECT_EQ(config.display_name, "web 1");
  EXPECT_EQ(config.dependencies, (std::vector<std::string>{"Tcpip", "Afd"}));
  EXPECT_EQ(config.account, "LocalSystem");
  // The handle is built by hand with the status right only. The service exists, so the refusal
  // shows that the query checks its own right.
  EXPECT_EQ(query_service_config(Service{service_query_status, "web1"}, config), error_access_denied);
}

TEST_F(ServiceTest, CreateAndOpenGiveTheCodesCallersRelyOn) {
  ASSERT_EQ(create("web1", web_config("web 1")), error_success);
  service_config no_program = web_config("x");
  // Each of these two configurations breaks a single rule, so the expected code can have no other
  // cause.
  no_program.binary_path.clear();
  service_config bad_start = web_config("y");
  bad_start.start_type = 5;
  const struct {
    const char* what;
    std::string name;
    service_config config;
    std::uint32_t code;
  } cases[] = {
      {"same name in another case", "WEB1", web_config("other"), error_service_exists},
      {"display name taken", "web2", web_config("WEB 1"), error_duplicate_service_name},
      {"display name is another's name", "web3", web_config("Web1"), error_duplicate_service_name},
      {"empty name", "", web_config("a"), error_invalid_name},
      {"name with a slash", "a/b", web_config("b"), error_invalid_name},
      {"name with a backslash", "a\\b", web_config("c"), error_invalid_name},
      {"name of 256 characters", std::string(256, 'n'), web_config("d"), error_invalid_name},
      {"no program", "web4", no_program, error_invalid_parameter},
      {"start type out of range", "web5", bad_start, error_invalid_parameter},
  };
  // Display names that are not under test differ from each other and from "web 1", so no case
  // fails for a second reason. "Web1" collides with the name of the first service, "WEB 1" with
  // its display name.
  for (const auto& c : cases) EXPECT_EQ(create(c.name, c.config), c.code) << c.what;
  // One character fewer than the refused name of 256, which pins the limit from both sides.
  EXPECT_EQ(create(std::string(255, 'n'), web_config("e")), error_success);

  std::vector<std::string> names;
  ASSERT_EQ(enum_services(manager, names), error_success);
  // Besides the order, this shows that none of the refused creations left a key behind.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(255, 'n'), "web1"}));

  Service missing;
  EXPECT_EQ(open_service(manager, "web2", service_all_access, missing), error_service_does_not_exist);
  EXPECT_EQ(last_error(), error_service_does_not_exist);
  ServiceManager reader;
  ASSERT_EQ(open_sc_manager(sc_manager_connect, reader), error_success);
  Service refused;
  EXPECT_EQ(create_service(reader, "web6", web_config("f"), service_all_access, refused), error_access_denied);
  // A default manager fails as an invalid handle before its rights are looked at; the connect-only
  // one above is valid and fails on the right.
  EXPECT_EQ(create_service(ServiceManager{}, "web6", web_config("f"), service_all_access, refused),
            error_invalid_handle);
}

TEST_F(ServiceTest, DeleteRemovesTheKeyWithEverySubkey) {
  ASSERT_EQ(create("web1", web_config("web 1")), error_success);
  ASSERT_EQ(create("web2", web_config("web 2")), error_success);
  RegistryKey parameters;
  ASSERT_EQ(
      reg_create_key(hklm, "System\\CurrentControlSet\\Services\\web1\\Parameters\\Deep", key_all_access, parameters),
      error_success);
  const auto data = registry_string_data("x");
  ASSERT_EQ(reg_set_value(parameters, "ConfigArgs", reg_multi_sz, data.data(), data.size()), error_success);

  Service service;
  ASSERT_EQ(open_service(manager, "WEB1", service_all_access, service), error_success);
  ASSERT_EQ(delete_service(service), error_success);
  RegistryKey gone;
  EXPECT_EQ(reg_open_key(hklm, "SYSTEM\\CurrentControlSet\\Services\\web1", key_read, gone), error_file_not_found);
  // The handle outlives the key: it still counts as valid, and the error comes from the registry
  // lookup.
  EXPECT_EQ(delete_service(service), error_service_does_not_exist);
  Service reopened;
  EXPECT_EQ(open_service(manager, "web1", service_all_access, reopened), error_service_does_not_exist);
  EXPECT_EQ(open_service(manager, "web2", service_all_access, reopened), error_success);
  // The display name is free again.
  EXPECT_EQ(create("web3", web_config("web 1")), error_success);
  Service query_only;
  ASSERT_EQ(open_service(manager, "web2", service_query_config, query_only), error_success);
  EXPECT_EQ(delete_service(query_only), error_access_denied);
}

TEST_F(ServiceTest, AUserWhoCannotWriteTheRegistryOnlyReads) {
  ASSERT_EQ(create("web1", web_config("web 1")), error_success);
  // Zero means that each step of the child role passed; 100 to 104 names the step that did not.
  EXPECT_EQ(testing::run_role("service_as_user", "web1", true), 0);
}

TEST(ServiceRegistryTest, ADamagedRegistryIsReportedNotRepaired) {
  TempMachine machine;
  const std::string garbage(4096, 'x');
  testing::write_host_file(machine.root() + "/registry.db", garbage);
  ServiceManager manager;
  Service service;
  const std::uint32_t opened = open_sc_manager(sc_manager_all_access, manager);
  // The damage may show when the manager is opened or only at the creation. Taking the first
  // failure lets the test accept either.
  const std::uint32_t created = opened == error_success
                                    ? create_service(manager, "web1", web_config("web 1"), service_all_access, service)
                                    : opened;
  EXPECT_EQ(created, error_registry_corrupt);
  // The file must be unchanged byte for byte. Comparing inside EXPECT_TRUE keeps 4096 bytes of
  // filler out of the failure message.
  EXPECT_TRUE(testing::read_host_file(machine.root() + "/registry.db") == garbage);
}

}  // namespace
}  // namespace winenv

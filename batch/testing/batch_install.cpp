/*
 * Builds an installation below the temporary machine's top folder and runs the current test
 * executable again from inside it. The constructor creates the folders, the probe and empty
 * definition files, so a test writes only the settings it cares about. After that, run starts the
 * probe and hands it the role, argument and machine root through environment variables.
 */
#include "batch_install.h"

#include <unistd.h>

#include <filesystem>

#include "winenv/path.h"
#include "winenv/registry.h"

namespace batch::testing {

BatchInstall::BatchInstall() {
  namespace fs = std::filesystem;
  const std::string bin = ejb_home() + "/client/bin";
  fs::create_directories(bin);
  fs::create_directories(sysconf());
  probe_ = bin + "/batch_probe";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::error_code ec;
  // A hard link avoids copying the program but cannot cross file systems, so an error here leads
  // to a real copy.
  fs::create_hard_link(self, probe_, ec);
  if (ec) fs::copy_file(self, probe_);
  winenv::testing::write_host_file(sysconf() + "/sysconf.properties", "");
  write_sysconf("");
}

std::string BatchInstall::windows_ejb_home() const { return winenv::to_windows_path(ejb_home()); }

void BatchInstall::write_sysconf(const std::string& content) const {
  winenv::testing::write_host_file(sysconf() + "/sysconf.cfg", content);
}

void BatchInstall::place(const std::string& from, const std::string& to) const {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(to).parent_path());
  // Without options copy_file fails on an existing target, so the old file goes first; removing a
  // missing one is no error.
  fs::remove(to);
  fs::copy_file(from, to);
}

void BatchInstall::set_registry_text(const std::string& key, const std::string& name, const std::string& value) const {
  winenv::RegistryKey opened;
  winenv::reg_create_key(winenv::RegistryKey::root(winenv::hive::local_machine), key, winenv::key_all_access, opened);
  const auto data = winenv::registry_string_data(value);
  winenv::reg_set_value(opened, name, winenv::reg_sz, data.data(), data.size());
}

harness::run_result BatchInstall::run(const std::string& role, const std::string& argument,
                                      harness::run_options options) const {
  options.environment.push_back("WINENV_TEST_ROLE=" + role);
  options.environment.push_back("WINENV_TEST_ARGUMENT=" + argument);
  options.environment.push_back("WINENV_ROOT=" + machine_.root());
  if (options.directory.empty()) options.directory = machine_.work();
  return harness::run_program(probe_, {}, options);
}

}  // namespace batch::testing

// A batch installation for the library's tests: <top>/inst is laid out like
// an installed suite (appserver = EJB home) with this test program linked in
// as appserver/client/bin/batch_probe. A test writes definition files, then
// runs a role of the probe there and reads what it printed.
#pragma once

#include <string>
#include <vector>

#include "sandbox.h"
#include "temp_machine.h"

namespace batch::testing {

class BatchInstall {
 public:
  BatchInstall();

  const winenv::testing::TempMachine& machine() const { return machine_; }
  // Host folders.
  std::string ejb_home() const { return machine_.top() + "/inst/appserver"; }
  std::string sysconf() const { return ejb_home() + "/batch/sysconf"; }
  // The EJB home in Windows form.
  std::string windows_ejb_home() const;

  void write_sysconf(const std::string& content) const;

  // <top>/inst/common/lib, where the commands look for auditlog.dll.
  std::string common_lib() const { return machine_.top() + "/inst/common/lib"; }
  // The folder of the probe (the program folder of a batch command).
  std::string program_folder() const { return ejb_home() + "/client/bin"; }
  // Puts a built file at `to` (folders made), replacing what was there.
  void place(const std::string& from, const std::string& to) const;
  // Writes a REG_SZ value under HKLM.
  void set_registry_text(const std::string& key, const std::string& name, const std::string& value) const;

  // Runs a role of the probe; the working folder defaults to the machine's
  // work folder.
  harness::run_result run(const std::string& role, const std::string& argument = {},
                          harness::run_options options = {}) const;

 private:
  winenv::testing::TempMachine machine_;
  std::string probe_;
};

}  // namespace batch::testing

// A private machine for one rvputil test: its own WINENV_ROOT and
// temporary-files folder, a scripted user interface whose transcript the
// test reads, and the sample installation on request.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scoped_environment.h"
#include "temp_machine.h"
#include "winenv/user_interface.h"

namespace rvputil::testing {

// The progress dialog (136) as the engine and the uninstall fill it: the
// version, phase and path labels and the bar.
const winenv::dialog_template& progress_dialog();

// A text as the transcript shows it inside quotes (backslash and quote escaped).
std::string shown(const std::string& text);

class RvputilTest : public ::testing::Test {
 protected:
  RvputilTest();
  ~RvputilTest() override;

  // Replaces the user's actions (the transcript goes on).
  void set_actions(const std::string& actions);
  // Everything shown so far.
  std::string transcript();

  // Copies the sample installation into the work folder as "patch" and
  // imports its registry values; returns the Windows path of the program
  // directory, ending in '\'.
  std::string install_sample();
  // Imports a .reg text into the machine's registry.
  void import_registry(const std::string& reg_text);

  winenv::testing::TempMachine machine;

 private:
  // TMP: the machine's own temporary-files folder ("tmp" in the work
  // folder), so that no test sees another's uninstall work folders.
  winenv::testing::ScopedEnvironment temp_folder_;
  std::FILE* transcript_ = nullptr;
  char* transcript_data_ = nullptr;
  std::size_t transcript_size_ = 0;
};

}  // namespace rvputil::testing

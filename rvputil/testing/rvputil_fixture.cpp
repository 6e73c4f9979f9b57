/*
 * Gives each test its own TMP folder, registry values and scripted user interface, with everything
 * shown gathered in a memory stream. The constructor opens that stream before it installs the
 * first interface, because each interface set here writes to it; the destructor removes the
 * interface before closing it. Installing the sample copies its files first, then passes its .reg
 * text through the winreg command, run in process.
 */
#include "rvputil_fixture.h"

#include <filesystem>
#include <sstream>

#include "dialog_builder.h"
#include "run_log.h"
#include "winenv/scripted_user_interface.h"
#include "winreg.h"

namespace rvputil::testing {

const winenv::dialog_template& progress_dialog() {
  static const winenv::dialog_template dialog = winenv::testing::DialogBuilder(136, "Uninstall", 200, 80)
                                                    .label(1014, 7, 7, 186, 8)
                                                    .label(1013, 7, 20, 186, 8)
                                                    .label(1009, 7, 33, 186, 8)
                                                    .progress_bar(1010, 7, 50, 186, 12)
                                                    .build();
  return dialog;
}

std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

RvputilTest::RvputilTest() {
  std::filesystem::create_directories(machine.host("tmp"));
  temp_folder_.set("TMP", machine.host("tmp"));
  // The stream updates the buffer pointer and size only on a flush or close, so transcript()
  // flushes before it reads them.
  transcript_ = ::open_memstream(&transcript_data_, &transcript_size_);
  set_actions("");
}

RvputilTest::~RvputilTest() {
  close_run_log();
  winenv::set_user_interface(nullptr);
  std::fclose(transcript_);
  // The buffer of open_memstream belongs to the caller and may be freed only after fclose, which
  // can still move it.
  std::free(transcript_data_);
}

void RvputilTest::set_actions(const std::string& actions) {
  winenv::set_user_interface(std::make_unique<winenv::ScriptedUserInterface>(actions, transcript_));
}

std::string RvputilTest::transcript() {
  std::fflush(transcript_);
  return std::string(transcript_data_, transcript_size_);
}

void RvputilTest::import_registry(const std::string& reg_text) {
  winenv::testing::write_host_file(machine.host("import.reg"), reg_text);
  std::ostringstream out, err;
  std::istringstream in;
  winreg::console io{out, err, in, false};
  // A failed assertion leaves only this function; install_sample still returns its path, with the
  // test marked as failed.
  ASSERT_EQ(winreg::run_winreg({"import", machine.win("import.reg")}, io), 0) << err.str();
}

std::string RvputilTest::install_sample() {
  std::filesystem::copy(RVPUTIL_SAMPLE_DIR, machine.host("patch"), std::filesystem::copy_options::recursive);
  import_registry(winenv::testing::read_host_file(machine.host("patch/registry.reg")));
  return machine.win("patch") + "\\";
}

}  // namespace rvputil::testing

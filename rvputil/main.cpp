#include "rvputil.h"
#include "winenv/environment.h"
#include "winenv/path.h"
#include "winenv/process.h"
#include "winenv/qt_user_interface.h"

int main() {
  // A transcript reader that goes away must not stop an uninstall half-way.
  winenv::ignore_broken_pipe_signal();
  // The machine's state folder may be named relative to where the program
  // was started; the program moves into its own folder, so the name is
  // made absolute first.
  if (winenv::get_environment_variable("WINENV_ROOT"))
    winenv::set_environment_variable("WINENV_ROOT", winenv::machine_root());
  // Real windows, unless WINENV_UI_SCRIPT asks for an unattended run.
  winenv::use_windowed_user_interface();
  return rvputil::run_rvputil(winenv::module_file_name());
}

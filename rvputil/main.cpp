#include "rvputil.h"
#include "winenv/path.h"
#include "winenv/process.h"
#include "winenv/qt_user_interface.h"

int main() {
  // A transcript reader that goes away must not stop an uninstall half-way.
  winenv::ignore_broken_pipe_signal();
  // Real windows, unless WINENV_UI_SCRIPT asks for an unattended run.
  winenv::use_windowed_user_interface();
  return rvputil::run_rvputil(winenv::module_file_name());
}

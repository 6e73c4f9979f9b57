#include "rvputil.h"
#include "winenv/environment.h"
#include "winenv/help_request.h"
#include "winenv/path.h"
#include "winenv/process.h"
#include "winenv/qt_user_interface.h"

namespace {

constexpr const char* usage =
    "Usage: rvputil\n"
    "Shows the modification patches applied to the installed product, uninstalls them back to a\n"
    "chosen version and deletes old backups, in dialogs. WINENV_UI_SCRIPT names an action file\n"
    "for an unattended run.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before any window exists: a help word needs no display.
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "rvputil", usage);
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

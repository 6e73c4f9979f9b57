// Dialog 130: the patch history, read-only.
#include "dialog_support.h"
#include "dialog_templates.h"
#include "dialogs.h"

namespace rvputil {

// The handler captures ui and program by reference, so both must outlive the dialog.
void run_history_dialog(Program& program, winenv::window_handle owner) {
  winenv::UserInterface& ui = winenv::user_interface();
  ui.run_dialog(winenv::pick_dialog(dialog_resource_of(dialog_history)), owner,
                [&](winenv::window_handle dialog, const winenv::dialog_event& event) {
                  switch (event.kind) {
                    case winenv::dialog_event::init: {
                      fill_identity(dialog, program);
                      std::string history;
                      // The null argument asks for no version list, which this dialog does not
                      // use. The || stops at the first failure, so the history is not read after
                      // the settings have failed and a second error does not follow the first.
                      if (!reread_settings(program, nullptr) || !read_history_text(program, history)) {
                        ui.end_dialog(dialog, winenv::id_cancel);
                        return;
                      }
                      ui.set_text(dialog, control_history_text, history);
                      return;
                    }
                    case winenv::dialog_event::focus:
                      // No caret in the read-only text: the focus goes on to OK.
                      if (event.control == control_history_text) ui.set_focus(dialog, winenv::id_ok);
                      return;
                    case winenv::dialog_event::command:
                      // The id of the button becomes the dialog's result: 1 for OK, 2 for Cancel.
                      if (event.control == winenv::id_ok || event.control == winenv::id_cancel)
                        ui.end_dialog(dialog, event.control);
                      return;
                    default:
                      return;
                  }
                });
}

}  // namespace rvputil

// The user interface: message boxes and dialogs built from templates, with
// their controls addressed by id.
//
// A program talks to one UserInterface for the whole process. Two
// implementations sit behind it: the windowed one, and the scripted one
// (scripted_user_interface.h), which takes the user's actions from a text file
// and writes a transcript of everything shown. The scripted one is chosen
// from outside the program: WINENV_UI_SCRIPT names the action file.
//
// Texts are in the active code page (code_page.h). Dialog procedures are
// called on the thread that runs the dialog; a procedure may run further
// dialogs and message boxes from inside itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winenv/resource.h"

namespace winenv {

// Message box styles (combined: one button set, one icon) and the buttons.
enum message_box_style : std::uint32_t {
  mb_ok = 0x0,
  mb_okcancel = 0x1,
  mb_yesno = 0x4,
  mb_iconerror = 0x10,
  mb_iconquestion = 0x20,
  mb_iconwarning = 0x30,
  mb_iconinformation = 0x40,
};
enum dialog_button : int { id_ok = 1, id_cancel = 2, id_yes = 6, id_no = 7 };

enum class control_kind {
  label,
  group_box,
  edit,          // read-only unless the template says otherwise
  push_button,   // the default push button has id_ok in the templates here
  radio_button,  // automatic: checking one clears the others of the dialog
  list_box,      // single selection
  list_view,     // report style, several rows may be selected
  progress_bar,
};

// What a control's kind leaves open (combined). Edits are read-only in the
// templates here, so there is no flag for it.
enum control_style : std::uint32_t {
  style_none = 0,
  style_default_button = 0x1,    // push button answering Enter
  style_multi_line = 0x2,        // edit
  style_vertical_scroll = 0x4,   // edit, list box
  style_no_border = 0x8,         // edit
  style_static_edge = 0x10,      // edit: the sunken frame
  style_notify = 0x20,           // list box: tells the dialog of clicks
  style_full_row_select = 0x40,  // list view
  style_hidden = 0x80,           // created hidden
};

// One control of a template; position and size in dialog units.
struct control_template {
  int id = -1;  // -1: a static control nobody addresses
  control_kind kind = control_kind::label;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  std::uint32_t style = style_none;
};

struct dialog_template {
  int id = 0;
  std::string caption;
  int width = 0, height = 0;
  std::vector<control_template> controls;
  // The font that sizes a dialog unit: a quarter of its average character
  // width across, an eighth of its height down.
  std::string font = "MS Sans Serif";
  int font_points = 8;
  bool system_menu = true;  // false: no close box (the progress dialog)
};

// A dialog in both languages (the same ids and controls).
struct dialog_resource {
  const dialog_template* english = nullptr;
  const dialog_template* japanese = nullptr;
};
// The template of the user-interface language (resource.h). Templates are
// written in UTF-8; the one returned has its texts in the active code page.
const dialog_template& pick_dialog(const dialog_resource& resource);

using window_handle = std::uint32_t;  // 0: no window
inline constexpr window_handle no_window = 0;

// What a dialog procedure is told.
struct dialog_event {
  enum kind_t {
    init,               // the dialog was created; its controls hold their template texts
    command,            // a button was clicked (control: its id; 2 also for Esc)
    selection_changed,  // the user changed a list's selection (control: the list)
    focus,              // a control got the keyboard focus
  } kind = init;
  int control = 0;
};
using dialog_procedure = std::function<void(window_handle dialog, const dialog_event& event)>;

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a message box until it is answered; returns the button.
  virtual int message_box(window_handle owner, std::string_view text, std::string_view caption,
                          std::uint32_t style) = 0;

  // Runs a modal dialog until end_dialog; returns the code given there.
  virtual int run_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) = 0;
  virtual void end_dialog(window_handle dialog, int result) = 0;
  // A modeless dialog, shown at once; it lives until destroy_dialog.
  virtual window_handle create_dialog(const dialog_template& dialog, window_handle owner,
                                      dialog_procedure procedure) = 0;
  virtual void destroy_dialog(window_handle dialog) = 0;
  // Handles what is waiting for the windows (repaint, input) without blocking.
  virtual void pump_messages() = 0;

  // Controls. A call that names no control of the dialog does nothing.
  virtual void set_text(window_handle dialog, int control, std::string_view text) = 0;
  virtual std::string text(window_handle dialog, int control) = 0;
  virtual void show(window_handle dialog, int control, bool visible) = 0;
  virtual void set_focus(window_handle dialog, int control) = 0;
  virtual void set_checked(window_handle dialog, int control, bool checked) = 0;
  virtual bool checked(window_handle dialog, int control) = 0;

  // List boxes and list views: rows, first column text, selection.
  virtual void add_column(window_handle dialog, int control, std::string_view title, int width_pixels) = 0;
  virtual void clear_rows(window_handle dialog, int control) = 0;
  virtual void add_row(window_handle dialog, int control, const std::vector<std::string>& cells) = 0;
  virtual std::vector<int> selected_rows(window_handle dialog, int control) = 0;
  virtual void select_row(window_handle dialog, int control, int row, bool selected) = 0;

  // Progress bars.
  virtual void set_progress_range(window_handle dialog, int control, int low, int high) = 0;
  virtual void set_progress_position(window_handle dialog, int control, int position) = 0;
  virtual void set_progress_step(window_handle dialog, int control, int step) = 0;
  virtual void step_progress(window_handle dialog, int control) = 0;
};

// The process's user interface: the one installed last, else the scripted
// one (from WINENV_UI_SCRIPT; see scripted_user_interface.h). Until the
// windowed one is built, a program started without WINENV_UI_SCRIPT gets the
// scripted one without actions.
UserInterface& user_interface();
// Installs an implementation for the rest of the process (tests, embedding).
void set_user_interface(std::unique_ptr<UserInterface> ui);

}  // namespace winenv

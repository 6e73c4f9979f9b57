// The windowed user interface, on Qt 6 Widgets: every dialog is a real
// window laid out from its template, every message box a real message box.
//
// It lives in its own library (winenv_qt) so that only dialog programs link
// Qt. A dialog program chooses it at start with use_windowed_user_interface();
// everything else keeps the scripted interface of user_interface().
//
// Layout: a template's dialog units become pixels as on Windows, from the
// dialog font's average character width and height (x * width / 4,
// y * height / 8). The font is the template's; families of the Windows
// dialog fonts are mapped to the host's (a sans serif for "MS Sans Serif", a
// Japanese gothic for the Japanese fonts). Texts, those of the templates
// (as pick_dialog hands them out) and those of the calls, are in the active
// code page (code_page.h).
//
// Keys: Esc (and the close box) is a command 2, Enter a command for the
// focused push button or else the default button (1 when the template marks
// none). Neither reaches the dialog procedure while the button it stands for
// is hidden or disabled, so a dialog that hides its buttons during work is
// not re-entered from the keyboard. Every dialog opens centred on the screen;
// at its start the first control that takes the focus gets it, unless the
// procedure set the focus itself while it initialised.
#pragma once

#include <map>
#include <memory>

#include "winenv/user_interface.h"

class QWidget;

namespace winenv {

class QtUserInterface : public UserInterface {
 public:
  // Creates the process's application object when there is none yet (it
  // then lives until the process ends); the platform is Qt's choice
  // (QT_QPA_PLATFORM, else the display).
  QtUserInterface();
  ~QtUserInterface() override;
  QtUserInterface(const QtUserInterface&) = delete;
  QtUserInterface& operator=(const QtUserInterface&) = delete;

  int message_box(window_handle owner, std::string_view text, std::string_view caption, std::uint32_t style) override;
  int run_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) override;
  void end_dialog(window_handle dialog, int result) override;
  window_handle create_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) override;
  void destroy_dialog(window_handle dialog) override;
  void pump_messages() override;

  void set_text(window_handle dialog, int control, std::string_view text) override;
  std::string text(window_handle dialog, int control) override;
  void show(window_handle dialog, int control, bool visible) override;
  void set_focus(window_handle dialog, int control) override;
  void set_checked(window_handle dialog, int control, bool checked) override;
  bool checked(window_handle dialog, int control) override;
  void add_column(window_handle dialog, int control, std::string_view title, int width_pixels) override;
  void clear_rows(window_handle dialog, int control) override;
  void add_row(window_handle dialog, int control, const std::vector<std::string>& cells) override;
  std::vector<int> selected_rows(window_handle dialog, int control) override;
  void select_row(window_handle dialog, int control, int row, bool selected) override;
  void set_progress_range(window_handle dialog, int control, int low, int high) override;
  void set_progress_position(window_handle dialog, int control, int position) override;
  void set_progress_step(window_handle dialog, int control, int step) override;
  void step_progress(window_handle dialog, int control) override;

  // The window of an open dialog and the widget of one of its controls
  // (null when there is none): for tests and the screenshot renderer.
  QWidget* window_of(window_handle dialog) const;
  QWidget* control_of(window_handle dialog, int control) const;

  struct dialog_record;

 private:
  dialog_record* find(window_handle dialog) const;
  window_handle open(const dialog_template& dialog, window_handle owner, dialog_procedure procedure, bool modal);
  void deliver(window_handle dialog, const struct dialog_event& event);
  void keyboard_command(window_handle dialog, int command);
  void finish_start(window_handle dialog);

  std::map<window_handle, std::unique_ptr<dialog_record>> dialogs_;
  window_handle next_handle_ = 1;
};

// Installs the windowed interface as the process's user interface unless
// WINENV_UI_SCRIPT is set (the scripted one stays) or no display is to be
// had (neither QT_QPA_PLATFORM, DISPLAY nor WAYLAND_DISPLAY is set: the
// scripted one stays and a line on standard error says why). Returns whether
// it installed the windowed one.
bool use_windowed_user_interface();

}  // namespace winenv

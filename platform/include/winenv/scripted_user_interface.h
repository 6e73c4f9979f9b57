// The scripted user interface: the user's actions come from a text file, and
// everything shown goes to a transcript. Administrators run dialog programs
// unattended with it; tests drive dialog logic with it.
//
// Action file: one action per line; blank lines and lines starting with '#'
// are skipped. Each action goes to the innermost open modal dialog or to the
// message box being shown:
//   click ID              press button ID (a radio button is checked first)
//   choose ID             the same, for radio buttons
//   select ID [ROW ...]   make ROWs (0-based) the selection of list ID and
//                         tell the dialog; no ROW clears the selection
//   answer ok|cancel|yes|no
// A message box takes the next action when it is an answer that the box
// offers; otherwise it is answered for the user: OK for an OK box, Cancel or
// No when the box asks. A modal dialog that runs out of actions is cancelled
// (as by Esc), so an unattended run never waits for a user.
//
// Transcript: one line per event, texts in double quotes with \\, \", \r,
// \n, \t and \xHH escapes; see docs/rvputil.md for a sample.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "winenv/user_interface.h"

namespace winenv {

class ScriptedUserInterface : public UserInterface {
 public:
  // actions: the action file's text; transcript: an open stream (not owned).
  ScriptedUserInterface(std::string_view actions, std::FILE* transcript);
  ~ScriptedUserInterface() override;

  // From the environment: actions from the file WINENV_UI_SCRIPT names (none
  // when unset; an unreadable file is noted in the transcript), transcript to
  // the file WINENV_UI_TRANSCRIPT names (created anew) or standard output.
  static std::unique_ptr<ScriptedUserInterface> from_environment();

  int message_box(window_handle owner, std::string_view text, std::string_view caption, std::uint32_t style) override;
  int run_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) override;
  void end_dialog(window_handle dialog, int result) override;
  window_handle create_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) override;
  void destroy_dialog(window_handle dialog) override;
  void pump_messages() override {}

  void set_text(window_handle dialog, int control, std::string_view text) override;
  std::string text(window_handle dialog, int control) override;
  void show(window_handle dialog, int control, bool visible) override;
  void set_focus(window_handle, int) override {}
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

  struct control_state;
  struct dialog_state;

 private:
  void note(const std::string& line);
  dialog_state* find(window_handle dialog);
  control_state* find(window_handle dialog, int control);
  void changed(window_handle dialog, const control_state& control);
  void write_snapshot(const dialog_state& dialog);
  bool next_action(std::string& action);
  void perform(window_handle dialog, const std::string& action);

  std::deque<std::string> actions_;
  std::FILE* transcript_;
  std::FILE* owned_transcript_ = nullptr;
  std::map<window_handle, std::unique_ptr<dialog_state>> dialogs_;
  window_handle next_handle_ = 1;
};

}  // namespace winenv

// The scripted user interface: dialogs are records of control states, the
// user is the action file, the screen is the transcript.
#include "winenv/scripted_user_interface.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace winenv {

// What the script can see of one control. rows and selected run in parallel: whatever adds, clears
// or replaces one must keep the other at the same length, because the snapshot indexes both with
// the same row number.
struct ScriptedUserInterface::control_state {
  control_template shape;
  bool visible = true;
  bool checked = false;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> selected;
  // A progress bar starts at 0 of 0..100 and moves by 10 until the program sets its own range and
  // step.
  int low = 0, high = 100, position = 0, step = 10;
};

// One open dialog, held from create_dialog until destroy_dialog or the end of run_dialog erases
// it. Ending only sets ended and result; the state stays so that run_dialog can still read the
// result.
struct ScriptedUserInterface::dialog_state {
  int id = 0;
  std::string caption;
  dialog_procedure procedure;
  std::vector<control_state> controls;
  bool shown = false;  // changes are transcribed once the dialog is on screen
  bool ended = false;
  int result = 0;
};

namespace {

// Puts text in quotes so that it stays on one transcript line and can be told from the words
// around it. Backslash and quote are escaped too, so an escape cannot be confused with the same
// characters in the text.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative, count as
        // control characters and break UTF-8 text into escapes. Byte 0x1B becomes \x1B, from its
        // high digit 1 and its low digit B.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static const char digits[] = "0123456789ABCDEF";
          const auto byte = static_cast<unsigned char>(c);
          out += "\\x";
          out += digits[byte >> 4];
          out += digits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

const char* kind_name(control_kind kind) {
  switch (kind) {
    case control_kind::label:
      return "label";
    case control_kind::group_box:
      return "group";
    case control_kind::edit:
      return "edit";
    case control_kind::push_button:
      return "button";
    case control_kind::radio_button:
      return "radio";
    case control_kind::list_box:
      return "list";
    case control_kind::list_view:
      return "listview";
    case control_kind::progress_bar:
      return "progress";
  }
  return "control";
}

std::string control_name(const control_template& shape) {
  // Controls with a negative id are written as "-"; find refuses such ids, so no action can name
  // them.
  return (shape.id < 0 ? std::string("-") : std::to_string(shape.id)) + " " + kind_name(shape.kind);
}

std::string button_name(int button) {
  switch (button) {
    case id_ok:
      return "ok";
    case id_cancel:
      return "cancel";
    case id_yes:
      return "yes";
    default:
      return "no";
  }
}

std::string row_text(const std::vector<std::string>& cells) {
  std::string out;
  // A quoted cell is never empty, as it has at least its two quotes. An empty first cell therefore
  // still gets a separator after it: cells "" and "a" give "" "a".
  for (const auto& cell : cells) out += (out.empty() ? "" : " ") + quoted(cell);
  return out;
}

// Each row number brings its own leading space, so callers add none. Rows 0 and 2 selected give "
// 0 2", and no selection gives " none".
std::string selection_text(const std::vector<bool>& selected) {
  std::string out;
  for (std::size_t row = 0; row < selected.size(); ++row)
    if (selected[row]) out += " " + std::to_string(row);
  return out.empty() ? " none" : out;
}

}  // namespace

ScriptedUserInterface::ScriptedUserInterface(std::string_view actions, std::FILE* transcript)
    : transcript_(transcript) {
  std::istringstream lines{std::string(actions)};
  std::string line;
  while (std::getline(lines, line)) {
    // Blank lines and lines starting with # are dropped, and the rest lose the space at both ends.
    // The carriage return is in the set because the action file is read in binary mode, where
    // Windows line ends keep it.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(" \t\r");
    actions_.push_back(line.substr(first, last - first + 1));
  }
}

ScriptedUserInterface::~ScriptedUserInterface() {
  // Only a transcript opened by from_environment is closed here. A stream passed to the
  // constructor, such as stdout, stays with the caller.
  if (owned_transcript_ != nullptr) std::fclose(owned_transcript_);
}

std::unique_ptr<ScriptedUserInterface> ScriptedUserInterface::from_environment() {
  std::string actions;
  std::string problem;
  if (const char* script = std::getenv("WINENV_UI_SCRIPT"); script != nullptr && *script != '\0') {
    std::ifstream file(script, std::ios::binary);
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      actions = text.str();
    } else {
      // The message is kept for later because there is no transcript to write it to yet. The
      // interface still starts, with no actions.
      problem = std::string("! cannot read the action file ") + quoted(script);
    }
  }
  std::FILE* owned = nullptr;
  if (const char* path = std::getenv("WINENV_UI_TRANSCRIPT"); path != nullptr && *path != '\0') {
    owned = std::fopen(path, "wb");
  }
  // If no path is set or the file cannot be opened, the transcript goes to stdout. owned stays
  // null then, so the destructor leaves stdout open.
  auto ui = std::make_unique<ScriptedUserInterface>(actions, owned != nullptr ? owned : stdout);
  ui->owned_transcript_ = owned;
  if (!problem.empty()) ui->note(problem);
  return ui;
}

void ScriptedUserInterface::note(const std::string& line) {
  std::fputs(line.c_str(), transcript_);
  std::fputc('\n', transcript_);
  // Flushed after each line, so what was written survives if the program is killed or crashes
  // later.
  std::fflush(transcript_);
}

ScriptedUserInterface::dialog_state* ScriptedUserInterface::find(window_handle dialog) {
  const auto found = dialogs_.find(dialog);
  return found == dialogs_.end() ? nullptr : found->second.get();
}

ScriptedUserInterface::control_state* ScriptedUserInterface::find(window_handle dialog, int control) {
  dialog_state* state = find(dialog);
  if (state == nullptr || control < 0) return nullptr;
  // If two controls share an id, the first in template order is the one found.
  for (auto& c : state->controls)
    if (c.shape.id == control) return &c;
  return nullptr;
}

// One line for the current state of a control (rows follow on lines of their own).
std::string describe(const ScriptedUserInterface::control_state& c) {
  std::string line = control_name(c.shape);
  switch (c.shape.kind) {
    case control_kind::radio_button:
      line += c.checked ? " [x]" : " [ ]";
      break;
    case control_kind::progress_bar:
      line += " " + std::to_string(c.position) + " of " + std::to_string(c.low) + ".." + std::to_string(c.high);
      break;
    default:
      break;
  }
  // Lists and progress bars show no text of their own here; their content is in the rows or in the
  // position.
  if (c.shape.kind != control_kind::progress_bar && c.shape.kind != control_kind::list_box &&
      c.shape.kind != control_kind::list_view)
    line += " " + quoted(c.shape.text);
  if (!c.columns.empty()) line += " columns " + row_text(c.columns);
  if (!c.visible) line += " (hidden)";
  return line;
}

void ScriptedUserInterface::write_snapshot(const dialog_state& dialog) {
  note("dialog " + std::to_string(dialog.id) + " " + quoted(dialog.caption));
  for (const auto& c : dialog.controls) {
    note("  " + describe(c));
    for (std::size_t row = 0; row < c.rows.size(); ++row)
      note(std::string("    ") + (c.selected[row] ? "* " : "- ") + row_text(c.rows[row]));
  }
}

void ScriptedUserInterface::changed(window_handle dialog, const control_state& control) {
  const dialog_state* state = find(dialog);
  // Before the dialog is shown, changes are silent, because the snapshot will contain their
  // result.
  if (state != nullptr && state->shown) note("  " + std::to_string(state->id) + ": " + describe(control));
}

int ScriptedUserInterface::message_box(window_handle, std::string_view text, std::string_view caption,
                                       std::uint32_t style) {
  // The style packs two choices: the low four bits name the buttons, the next four the icon.
  // mb_yesno with mb_iconquestion thus gives one value in each variable.
  const std::uint32_t buttons = style & 0xF;
  const std::uint32_t icon = style & 0xF0;
  const char* icon_name = icon == mb_iconerror         ? " error"
                          : icon == mb_iconquestion    ? " question"
                          : icon == mb_iconwarning     ? " warning"
                          : icon == mb_iconinformation ? " information"
                                                       : "";
  const char* offered = buttons == mb_yesno ? "yes/no" : buttons == mb_okcancel ? "ok/cancel" : "ok";
  note("message " + quoted(caption) + icon_name + " " + offered + " " + quoted(text));
  // The answer when the script gives none: no, cancel, or ok where nothing else is offered.
  int answer = buttons == mb_yesno ? id_no : buttons == mb_okcancel ? id_cancel : id_ok;
  bool given = false;
  // The next action is only looked at here. If it is not an answer, or names a button this box
  // does not offer, it stays in the queue and the default is used. "answer yes" at an ok/cancel
  // box is therefore left for whatever reads the queue next.
  if (!actions_.empty() && actions_.front().starts_with("answer ")) {
    const std::string word = actions_.front().substr(7);
    const bool yes_no = buttons == mb_yesno;
    const bool ok_cancel = buttons == mb_okcancel;
    // The flag beside each word says whether this box offers that button. ok fits every style but
    // yes/no, while cancel needs ok/cancel.
    const std::map<std::string, std::pair<bool, int>> words{{"yes", {yes_no, id_yes}},
                                                            {"no", {yes_no, id_no}},
                                                            {"ok", {!yes_no, id_ok}},
                                                            {"cancel", {ok_cancel, id_cancel}}};
    if (const auto found = words.find(word); found != words.end() && found->second.first) {
      answer = found->second.second;
      given = true;
      actions_.pop_front();
    }
  }
  note("  -> " + button_name(answer) + (given ? "" : " (no answer given)"));
  return answer;
}

window_handle ScriptedUserInterface::create_dialog(const dialog_template& dialog, window_handle,
                                                   dialog_procedure procedure) {
  auto state = std::make_unique<dialog_state>();
  state->id = dialog.id;
  state->caption = dialog.caption;
  state->procedure = std::move(procedure);
  for (const auto& shape : dialog.controls) {
    control_state control;
    control.shape = shape;
    state->controls.push_back(std::move(control));
  }
  const window_handle handle = next_handle_++;
  dialog_state& kept = *dialogs_.emplace(handle, std::move(state)).first->second;
  // The procedure gets init before anything is written, so the texts, rows and selections it sets
  // appear in the snapshot and not as changes.
  if (kept.procedure) kept.procedure(handle, dialog_event{dialog_event::init, 0});
  // The procedure may have destroyed the dialog during init, which frees the state behind kept.
  // The lookup must come first, so that kept is read only if it still exists. A dialog that ended
  // during init is never shown.
  if (find(handle) != nullptr && !kept.ended) {
    write_snapshot(kept);
    kept.shown = true;
  }
  return handle;
}

void ScriptedUserInterface::destroy_dialog(window_handle dialog) {
  if (dialog_state* state = find(dialog)) {
    // A dialog that was never shown leaves no closing line either.
    if (state->shown) note("closed " + std::to_string(state->id));
    dialogs_.erase(dialog);
  }
}

// Runs a dialog to its end by feeding it one action at a time from the queue. The queue is shared,
// so a message box or a further dialog opened by the procedure takes its actions from the same
// place, in order.
int ScriptedUserInterface::run_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) {
  const window_handle handle = create_dialog(dialog, owner, std::move(procedure));
  dialog_state* state = find(handle);
  std::string action;
  // If init already ended the dialog, the loop is skipped and no action is used up.
  while (!state->ended) {
    if (!next_action(action)) {
      note("(no more actions: cancel)");
      // With the script at its end the dialog is cancelled as a user would do it, so the procedure
      // can clean up and set its own result. If it does not end the dialog, the next line does,
      // which keeps the loop from waiting forever.
      if (state->procedure) state->procedure(handle, dialog_event{dialog_event::command, id_cancel});
      if (!state->ended) end_dialog(handle, id_cancel);
      break;
    }
    perform(handle, action);
  }
  const int result = state->result;
  if (state->shown) note("end " + std::to_string(state->id) + " " + std::to_string(result));
  dialogs_.erase(handle);
  return result;
}

void ScriptedUserInterface::end_dialog(window_handle dialog, int result) {
  if (dialog_state* state = find(dialog)) {
    // Only marks the dialog. run_dialog notices the mark when the current action has returned, so
    // the procedure can go on using the dialog after this call. A second call replaces the result.
    state->ended = true;
    state->result = result;
  }
}

bool ScriptedUserInterface::next_action(std::string& action) {
  if (actions_.empty()) return false;
  action = actions_.front();
  actions_.pop_front();
  return true;
}

// Carries out one action for the dialog: "click" or "choose" with a control id, or "select" with
// an id and row numbers. An action that does not fit is noted with "!" and is used up all the
// same, since next_action has already removed it.
void ScriptedUserInterface::perform(window_handle dialog, const std::string& action) {
  dialog_state* state = find(dialog);
  std::istringstream words(action);
  std::string verb;
  int id = 0;
  words >> verb;
  const bool known = verb == "click" || verb == "choose" || verb == "select";
  if (!known || !(words >> id)) {
    note("! not an action for dialog " + std::to_string(state->id) + ": " + quoted(action));
    return;
  }
  control_state* control = find(dialog, id);
  // A hidden control is treated like a missing one, since a user could not reach it.
  if (control == nullptr || !control->visible) {
    note("! dialog " + std::to_string(state->id) + " shows no control " + std::to_string(id) + ": " + quoted(action));
    return;
  }
  // Written before the action takes effect, so the changes it causes follow it in the transcript.
  note("> " + action);
  const control_kind kind = control->shape.kind;
  if (verb == "select") {
    if (kind != control_kind::list_box && kind != control_kind::list_view) {
      note("! control " + std::to_string(id) + " is not a list");
      return;
    }
    // The selection is built anew, so "select 5" without rows clears it and "select 5 0 2" leaves
    // just rows 0 and 2, whatever was selected before. Rows out of range are ignored.
    std::vector<bool> chosen(control->rows.size(), false);
    int row = 0;
    while (words >> row) {
      if (row >= 0 && static_cast<std::size_t>(row) < chosen.size()) chosen[static_cast<std::size_t>(row)] = true;
      // A list box holds one selected row, so only the first number counts.
      if (kind == control_kind::list_box) break;
    }
    control->selected = chosen;
    if (state->procedure) state->procedure(dialog, dialog_event{dialog_event::selection_changed, id});
    return;
  }
  // The button is checked before the procedure hears of the click, so the procedure already reads
  // the new state.
  if (kind == control_kind::radio_button) set_checked(dialog, id, true);
  if (kind != control_kind::push_button && kind != control_kind::radio_button) {
    note("! control " + std::to_string(id) + " is not a button");
    return;
  }
  if (state->procedure) state->procedure(dialog, dialog_event{dialog_event::command, id});
}

void ScriptedUserInterface::set_text(window_handle dialog, int control, std::string_view text) {
  if (control_state* c = find(dialog, control)) {
    // The text is kept in this dialog's copy of the template, so the program's own template does
    // not change. Setting the same text again still writes a line.
    c->shape.text = std::string(text);
    changed(dialog, *c);
  }
}

std::string ScriptedUserInterface::text(window_handle dialog, int control) {
  const control_state* c = find(dialog, control);
  return c != nullptr ? c->shape.text : std::string();
}

void ScriptedUserInterface::show(window_handle dialog, int control, bool visible) {
  // Only a real change is written; showing a visible control again leaves no trace.
  if (control_state* c = find(dialog, control); c != nullptr && c->visible != visible) {
    c->visible = visible;
    changed(dialog, *c);
  }
}

void ScriptedUserInterface::set_checked(window_handle dialog, int control, bool checked) {
  control_state* c = find(dialog, control);
  if (c == nullptr) return;
  if (checked && c->shape.kind == control_kind::radio_button) {
    // All radio buttons of a dialog act as one group. The old one is cleared first, so the
    // transcript never shows two checked at once.
    for (auto& other : find(dialog)->controls) {
      if (&other != c && other.shape.kind == control_kind::radio_button && other.checked) {
        other.checked = false;
        changed(dialog, other);
      }
    }
  }
  if (c->checked != checked) {
    c->checked = checked;
    changed(dialog, *c);
  }
}

bool ScriptedUserInterface::checked(window_handle dialog, int control) {
  const control_state* c = find(dialog, control);
  return c != nullptr && c->checked;
}

void ScriptedUserInterface::add_column(window_handle dialog, int control, std::string_view title, int) {
  if (control_state* c = find(dialog, control)) {
    c->columns.emplace_back(title);
    changed(dialog, *c);
  }
}

void ScriptedUserInterface::clear_rows(window_handle dialog, int control) {
  if (control_state* c = find(dialog, control)) {
    c->rows.clear();
    c->selected.clear();
    changed(dialog, *c);
  }
}

void ScriptedUserInterface::add_row(window_handle dialog, int control, const std::vector<std::string>& cells) {
  if (control_state* c = find(dialog, control)) {
    c->rows.push_back(cells);
    c->selected.push_back(false);
    // Only the new row is written, not the whole control, so filling a long list takes one line a
    // row.
    const dialog_state* state = find(dialog);
    if (state->shown)
      note("  " + std::to_string(state->id) + ": " + std::to_string(control) + " row " + row_text(cells));
  }
}

std::vector<int> ScriptedUserInterface::selected_rows(window_handle dialog, int control) {
  std::vector<int> rows;
  if (const control_state* c = find(dialog, control)) {
    for (std::size_t row = 0; row < c->selected.size(); ++row)
      if (c->selected[row]) rows.push_back(static_cast<int>(row));
  }
  return rows;
}

void ScriptedUserInterface::select_row(window_handle dialog, int control, int row, bool selected) {
  control_state* c = find(dialog, control);
  if (c == nullptr || row < 0 || static_cast<std::size_t>(row) >= c->rows.size()) return;
  // A list box drops its old selection before taking the new row; a list view keeps it and adds
  // the row.
  if (selected && c->shape.kind == control_kind::list_box) std::fill(c->selected.begin(), c->selected.end(), false);
  c->selected[static_cast<std::size_t>(row)] = selected;
  const dialog_state* state = find(dialog);
  if (state->shown)
    note("  " + std::to_string(state->id) + ": " + std::to_string(control) + " selected" + selection_text(c->selected));
}

void ScriptedUserInterface::set_progress_range(window_handle dialog, int control, int low, int high) {
  if (control_state* c = find(dialog, control)) {
    c->low = low;
    c->high = high;
    // std::clamp needs its bounds in order, so a high below low is raised to low. A position of 80
    // becomes 50 in the range 0..50, and the range 10..5 puts it at 10.
    c->position = std::clamp(c->position, low, std::max(low, high));
    changed(dialog, *c);
  }
}

void ScriptedUserInterface::set_progress_position(window_handle dialog, int control, int position) {
  if (control_state* c = find(dialog, control)) {
    c->position = std::clamp(position, c->low, std::max(c->low, c->high));
    changed(dialog, *c);
  }
}

void ScriptedUserInterface::set_progress_step(window_handle dialog, int control, int step) {
  // Writes nothing, because the step is not part of the line that describes a control.
  if (control_state* c = find(dialog, control)) c->step = step;
}

void ScriptedUserInterface::step_progress(window_handle dialog, int control) {
  // Like the common control: stepping past the end wraps to the start.
  if (control_state* c = find(dialog, control)) {
    const int next = c->position + c->step;
    // What goes past the end is carried over: in 0..100, position 95 with step 10 gives 105 and
    // becomes 5. Landing exactly on 100 does not wrap, so a full bar stays full until the next
    // step.
    c->position = next > c->high ? c->low + (next - c->high) : next;
    changed(dialog, *c);
  }
}

}  // namespace winenv

// The windowed user interface: dialogs are DialogWindows laid out from their
// templates, a modal dialog runs its own event loop until end_dialog.
#include "winenv/qt_user_interface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "controls.h"
#include "dialog_units.h"
#include "dialog_window.h"
#include "message_box_window.h"
#include "qt_text.h"

namespace winenv {

// Runs dialogs as Qt windows, with one record per open dialog in dialogs_, found by its handle.
// open builds the window and its controls, connects their signals to deliver and sends the init
// event; finish_start then settles the first focus and shows the window. run_dialog waits in a
// nested event loop until end_dialog or destroy_dialog stops it, while create_dialog returns at
// once. The procedure may end or destroy its own dialog during an event, so code that goes on
// after one looks the record up again by handle.
struct QtUserInterface::dialog_record {
  dialog_template shape;
  dialog_procedure procedure;
  // Turns null when Qt deletes the window together with its owner window, so it is tested before
  // use.
  QPointer<qt::DialogWindow> window;
  std::map<int, QWidget*> controls;  // by id; static controls are not addressed
  std::map<int, control_kind> kinds;
  std::map<int, int> steps;  // progress bars' step sizes
  // Points to a local variable of run_dialog and is set only while that loop runs.
  QEventLoop* loop = nullptr;
  // True from open until finish_start; a set_focus call in that time sets focus_set, which keeps
  // finish_start from choosing a control itself.
  bool initialising = true;
  bool focus_set = false;
  bool ended = false;
  int result = 0;
};

namespace {

QApplication& application() {
  // Qt allows one application object per process, so one that the host program already made is
  // used as it is.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  // The application object lives as long as the process; argc and argv must too.
  static int argc = 1;
  static char name[] = "winenv";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  // Dialogs come and go while the program works on; without this, Qt would take the closing of the
  // last window as a reason to quit.
  app->setQuitOnLastWindowClosed(false);
  return *app;
}

// Does the template's label carry a mnemonic for the control after it?
bool has_mnemonic(const QString& text) {
  // A doubled ampersand is a literal one and is skipped as a pair: "A && B" has no mnemonic, "A &&
  // &B" has one at the B. A lone ampersand at the very end has no letter after it and does not
  // count.
  for (qsizetype at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != u'&') continue;
    if (text[at + 1] != u'&') return true;
    ++at;
  }
  return false;
}

}  // namespace

QtUserInterface::QtUserInterface() { application(); }

QtUserInterface::~QtUserInterface() {
  // Deleting an owner window also deletes the dialogs it owns. Their pointers are null by the time
  // the loop reaches them, hence the test.
  for (auto& [handle, record] : dialogs_)
    if (record->window) delete record->window.data();
}

// Gives null for an unknown or destroyed handle. The pointer stays good until destroy_dialog takes
// the record out, so it must not be kept across a call that can run the procedure.
QtUserInterface::dialog_record* QtUserInterface::find(window_handle dialog) const {
  const auto found = dialogs_.find(dialog);
  return found == dialogs_.end() ? nullptr : found->second.get();
}

QWidget* QtUserInterface::window_of(window_handle dialog) const {
  const dialog_record* record = find(dialog);
  return record != nullptr ? record->window.data() : nullptr;
}

// Null covers an unknown dialog, a deleted window and an unknown id, and a qobject_cast of null is
// null again, so the calls below do nothing for a wrong handle, id or kind of control. A widget
// returned here also proves that the record exists, which callers rely on when they use it without
// a test.
QWidget* QtUserInterface::control_of(window_handle dialog, int control) const {
  const dialog_record* record = find(dialog);
  if (record == nullptr || !record->window) return nullptr;
  const auto found = record->controls.find(control);
  return found == record->controls.end() ? nullptr : found->second;
}

void QtUserInterface::deliver(window_handle dialog, const dialog_event& event) {
  // The procedure may end or destroy the dialog; the record is looked up anew.
  dialog_record* record = find(dialog);
  if (record == nullptr || !record->procedure) return;
  // A destroy_dialog call from inside the procedure frees the record; without this copy it would
  // take the running procedure with it.
  const dialog_procedure procedure = record->procedure;  // kept alive through the call
  procedure(dialog, event);
}

void QtUserInterface::keyboard_command(window_handle dialog, int command) {
  dialog_record* record = find(dialog);
  if (record == nullptr || record->ended) return;
  // A key must not press a button the user could not click, so a hidden or disabled one swallows
  // it. An id without a control still goes through: Esc sends id_cancel even where the template
  // has no such button.
  if (const auto found = record->controls.find(command); found != record->controls.end()) {
    const QWidget* button = found->second;
    if (button->isHidden() || !button->isEnabled()) return;
  }
  deliver(dialog, dialog_event{dialog_event::command, command});
}

window_handle QtUserInterface::open(const dialog_template& dialog, window_handle owner, dialog_procedure procedure,
                                    bool modal) {
  application();
  const window_handle handle = next_handle_++;
  auto record = std::make_unique<dialog_record>();
  // Copied because finish_start walks the controls again in template order, after open has
  // returned.
  record->shape = dialog;
  record->procedure = std::move(procedure);
  QWidget* owner_window = window_of(owner);
  auto* window = new qt::DialogWindow(owner_window, dialog.system_menu);
  record->window = window;
  window->setWindowTitle(qt::from_code_page(dialog.caption));
  // Modal as on Windows: the owner takes no input while the dialog runs; a
  // dialog without owner holds nothing else back.
  if (modal && owner_window != nullptr) window->setWindowModality(Qt::WindowModal);

  // The font comes before the controls: they inherit it from the window, and the units that size
  // and place everything are measured from it.
  const QFont font = qt::dialog_font(dialog.font.c_str(), dialog.font_points);
  window->setFont(font);
  const qt::dialog_base_units units = qt::base_units_of(font);
  // With base units of 6 x 13, a template of 220 x 167 gives 220 * 6 / 4 = 330 by 167 * 13 / 8 =
  // 271 pixels.
  window->setFixedSize(qt::pixels_from_dialog_units(0, 0, dialog.width, dialog.height, units).size());

  // Holds every control in template order, also those without an id, which the search for label
  // buddies below needs; the record's map is sorted by id and lacks them.
  std::vector<std::pair<const control_template*, QWidget*>> made;
  for (const auto& control : dialog.controls) {
    QWidget* widget = qt::make_control(control, *window);
    widget->setGeometry(qt::pixels_from_dialog_units(control.x, control.y, control.width, control.height, units));
    made.emplace_back(&control, widget);
    // A negative id marks a control the program does not address: it is shown, but sends no
    // command or selection event and cannot be looked up.
    if (control.id < 0) continue;
    // Where an id occurs twice, both maps keep the first control. The second is still shown and
    // its events carry the same id, but calls by id reach the first.
    record->controls.emplace(control.id, widget);
    record->kinds.emplace(control.id, control.kind);
    const int id = control.id;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      // The handle is captured, not the record, so a late signal from a destroyed dialog finds
      // nothing in deliver. Qt emits clicked for the user's action but not for setChecked, so
      // set_checked sends no command back.
      QObject::connect(button, &QAbstractButton::clicked, window, [this, handle, id] {
        deliver(handle, dialog_event{dialog_event::command, id});
      });
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
      QObject::connect(list, &QListWidget::itemSelectionChanged, window, [this, handle, id] {
        deliver(handle, dialog_event{dialog_event::selection_changed, id});
      });
    } else if (auto* view = qobject_cast<QTreeWidget*>(widget)) {
      QObject::connect(view, &QTreeWidget::itemSelectionChanged, window, [this, handle, id] {
        deliver(handle, dialog_event{dialog_event::selection_changed, id});
      });
    }
    // Ten is the step a Windows progress bar starts with. The entry also marks the id as a
    // progress bar, since set_progress_step changes only entries that exist.
    if (control.kind == control_kind::progress_bar) record->steps.emplace(id, 10);
  }
  // A label's mnemonic moves the focus to the next control that takes it.
  for (auto at = made.begin(); at != made.end(); ++at) {
    auto* label = qobject_cast<QLabel*>(at->second);
    if (label == nullptr || !has_mnemonic(label->text())) continue;
    // The search starts behind the label and passes over controls that cannot take the focus; a
    // label with no such control after it gets no buddy.
    const auto next = std::find_if(std::next(at), made.end(), [](const auto& m) { return qt::takes_focus(*m.second); });
    if (next != made.end()) label->setBuddy(next->second);
  }
  window->on_key = [this, handle](qt::DialogWindow::key key) {
    const dialog_record* r = find(handle);
    if (r == nullptr) return;
    // Esc and the close box both arrive as the escape key and end up as id_cancel.
    int command = id_cancel;
    if (key == qt::DialogWindow::key::enter) {
      command = id_ok;
      // For Enter, a push button with the focus wins over the default button, and id_ok is left
      // when there is neither. With button 1 as default and the focus on button 2, command becomes
      // 1 first and then 2. The search therefore stops at the focused button but goes on after a
      // default one.
      for (const auto& [id, widget] : r->controls) {
        if (r->kinds.at(id) != control_kind::push_button) continue;
        if (widget->hasFocus()) {
          command = id;
          break;
        }
        if (static_cast<QPushButton*>(widget)->isDefault()) command = id;
      }
    }
    keyboard_command(handle, command);
  };
  // Tell the procedure when one of its addressed controls gets the focus.
  QObject::connect(qApp, &QApplication::focusChanged, window, [this, handle](QWidget*, QWidget* now) {
    const dialog_record* r = find(handle);
    // Qt passes null when the focus leaves the application's windows altogether.
    if (r == nullptr || now == nullptr) return;
    for (const auto& [id, widget] : r->controls) {
      if (widget != now) continue;
      deliver(handle, dialog_event{dialog_event::focus, id});
      // The loop must not go on after the event: the procedure may have destroyed the record whose
      // map is being walked.
      return;
    }
  });
  // The record has to be in the map before init is sent, because deliver and the calls the
  // procedure makes while it fills its controls find the dialog by handle.
  dialogs_.emplace(handle, std::move(record));
  deliver(handle, dialog_event{dialog_event::init, 0});
  return handle;
}

void QtUserInterface::finish_start(window_handle dialog) {
  dialog_record* record = find(dialog);
  // A dialog that was ended or destroyed during init is not shown at all.
  if (record == nullptr || record->ended || !record->window) return;
  record->initialising = false;
  qt::DialogWindow& window = *record->window;
  qt::centre_on_screen(window);
  // Without a choice made during init, the focus goes to the first control in template order, not
  // id order, that can take it.
  if (!record->focus_set) {
    for (const auto& control : record->shape.controls) {
      const auto found = record->controls.find(control.id);
      QWidget* widget = found != record->controls.end() ? found->second : nullptr;
      if (widget != nullptr && qt::takes_focus(*widget)) {
        widget->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  window.show();
  window.activateWindow();
}

int QtUserInterface::run_dialog(const dialog_template& dialog, window_handle owner, dialog_procedure procedure) {
  const window_handle handle = open(dialog, owner, std::move(procedure), true);
  finish_start(handle);
  dialog_record* record = find(handle);
  if (record == nullptr) return 0;
  // If the procedure ended the dialog during init there was no loop to stop yet; starting one now
  // would wait for an exit that has already been asked for.
  if (!record->ended) {
    QEventLoop loop;
    record->loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The old pointer may dangle, since events in the loop can destroy the dialog. In that case
    // there is no result to read and 0 is returned.
    record = find(handle);
    if (record == nullptr) return 0;
    // The loop object dies at the end of this block, and destroy_dialog below would otherwise call
    // exit on it.
    record->loop = nullptr;
  }
  const int result = record->result;
  destroy_dialog(handle);
  return result;
}

// Only hides the window and keeps the result; run_dialog reads it and destroys the dialog once the
// calling procedure has returned to its loop. A dialog from create_dialog keeps its record until
// destroy_dialog.
void QtUserInterface::end_dialog(window_handle dialog, int result) {
  dialog_record* record = find(dialog);
  if (record == nullptr) return;
  record->ended = true;
  record->result = result;
  if (record->window) record->window->hide();
  if (record->loop != nullptr) record->loop->exit(0);
}

window_handle QtUserInterface::create_dialog(const dialog_template& dialog, window_handle owner,
                                             dialog_procedure procedure) {
  // If the procedure destroys the dialog during init, the returned handle is already dead and
  // calls with it find nothing.
  const window_handle handle = open(dialog, owner, std::move(procedure), false);
  finish_start(handle);
  return handle;
}

void QtUserInterface::destroy_dialog(window_handle dialog) {
  const auto found = dialogs_.find(dialog);
  if (found == dialogs_.end()) return;
  // The record leaves the map before the window is touched, so an event set off by hiding it, such
  // as a focus change, no longer reaches the procedure.
  std::unique_ptr<dialog_record> record = std::move(found->second);
  dialogs_.erase(found);
  // For a modal dialog this wakes run_dialog, which finds no record and returns 0.
  if (record->loop != nullptr) record->loop->exit(0);
  if (record->window) {
    record->window->on_key = nullptr;
    record->window->hide();
    // Its own signal may be running this call: delete it from the event loop.
    record->window->deleteLater();
  }
}

// Handles the events that are waiting and returns without waiting for more; a program busy with
// its own work calls it to keep a modeless dialog alive.
void QtUserInterface::pump_messages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtUserInterface::set_text(window_handle dialog, int control, std::string_view text) {
  dialog_record* record = find(dialog);
  if (QWidget* widget = control_of(dialog, control))
    qt::set_control_text(*widget, record->kinds.at(control), qt::from_code_page(text));
}

std::string QtUserInterface::text(window_handle dialog, int control) {
  dialog_record* record = find(dialog);
  const QWidget* widget = control_of(dialog, control);
  // An empty answer can therefore mean an empty control or one that was not found.
  if (widget == nullptr) return {};
  return qt::to_code_page(qt::control_text(*widget, record->kinds.at(control)));
}

void QtUserInterface::show(window_handle dialog, int control, bool visible) {
  if (QWidget* widget = control_of(dialog, control)) widget->setVisible(visible);
}

void QtUserInterface::set_focus(window_handle dialog, int control) {
  dialog_record* record = find(dialog);
  QWidget* widget = control_of(dialog, control);
  if (widget == nullptr) return;
  // Remembered so that finish_start does not move the focus to the first control over the
  // procedure's choice.
  if (record->initialising) record->focus_set = true;
  widget->setFocus(Qt::OtherFocusReason);
}

void QtUserInterface::set_checked(window_handle dialog, int control, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(control_of(dialog, control));
  if (button == nullptr || !button->isCheckable()) return;
  // An exclusive radio button refuses to be cleared while it is the checked one.
  const bool exclusive = button->autoExclusive();
  if (!checked) button->setAutoExclusive(false);
  button->setChecked(checked);
  // Put back after the change, so the button takes part in its group again.
  button->setAutoExclusive(exclusive);
}

bool QtUserInterface::checked(window_handle dialog, int control) {
  const auto* button = qobject_cast<QAbstractButton*>(control_of(dialog, control));
  return button != nullptr && button->isChecked();
}

void QtUserInterface::add_column(window_handle dialog, int control, std::string_view title, int width_pixels) {
  auto* view = qobject_cast<QTreeWidget*>(control_of(dialog, control));
  if (view == nullptr) return;
  // The new column goes behind the present ones: with two columns it gets index 2 and the count
  // becomes 3. Its width is in pixels, not in dialog units.
  const int column = view->columnCount();
  view->setColumnCount(column + 1);
  view->headerItem()->setText(column, qt::from_code_page(title));
  view->setColumnWidth(column, width_pixels);
}

void QtUserInterface::clear_rows(window_handle dialog, int control) {
  QWidget* widget = control_of(dialog, control);
  // Clearing a selected row would otherwise be reported to the procedure as selection_changed. The
  // blocker accepts a null widget.
  const QSignalBlocker quiet(widget);
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->clear();
  if (auto* view = qobject_cast<QTreeWidget*>(widget)) view->clear();
}

void QtUserInterface::add_row(window_handle dialog, int control, const std::vector<std::string>& cells) {
  QWidget* widget = control_of(dialog, control);
  const QSignalBlocker quiet(widget);
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // A list box shows only the first cell. A row without cells is still added, as a blank line,
    // so row numbers keep matching the calls made.
    list->addItem(cells.empty() ? QString() : qt::from_code_page(cells.front()));
  } else if (auto* view = qobject_cast<QTreeWidget*>(widget)) {
    // Made with the view as parent, the item appends itself as the last row and belongs to the
    // view.
    auto* item = new QTreeWidgetItem(view);
    for (std::size_t column = 0; column < cells.size(); ++column)
      item->setText(static_cast<int>(column), qt::from_code_page(cells[column]));
  }
}

std::vector<int> QtUserInterface::selected_rows(window_handle dialog, int control) {
  // Rows are tested by index, so the result is zero-based and ascending whatever order the user
  // selected them in. It stays empty for other kinds of control.
  std::vector<int> rows;
  QWidget* widget = control_of(dialog, control);
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    for (int row = 0; row < list->count(); ++row)
      if (list->item(row)->isSelected()) rows.push_back(row);
  } else if (auto* view = qobject_cast<QTreeWidget*>(widget)) {
    for (int row = 0; row < view->topLevelItemCount(); ++row)
      if (view->topLevelItem(row)->isSelected()) rows.push_back(row);
  }
  return rows;
}

void QtUserInterface::select_row(window_handle dialog, int control, int row, bool selected) {
  // A program's own change of the selection is not told back to it.
  QWidget* widget = control_of(dialog, control);
  const QSignalBlocker quiet(widget);
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // item() gives null for a row that does not exist, so the range is tested before the result is
    // used.
    if (row < 0 || row >= list->count()) return;
    if (selected) list->setCurrentRow(row);
    list->item(row)->setSelected(selected);
  } else if (auto* view = qobject_cast<QTreeWidget*>(widget)) {
    if (row < 0 || row >= view->topLevelItemCount()) return;
    view->topLevelItem(row)->setSelected(selected);
  }
}

void QtUserInterface::set_progress_range(window_handle dialog, int control, int low, int high) {
  if (auto* bar = qobject_cast<QProgressBar*>(control_of(dialog, control))) {
    // Read before setRange, which resets the bar when its value lies outside the new range. A bar
    // at 80 given the range 0 to 50 ends at 50, and a high below low is raised to low.
    const int position = bar->value();
    bar->setRange(low, std::max(low, high));
    bar->setValue(std::clamp(position, low, std::max(low, high)));
  }
}

void QtUserInterface::set_progress_position(window_handle dialog, int control, int position) {
  // Qt ignores a value outside the range; clamping shows 120 in a range of 0 to 100 as a full bar
  // instead.
  if (auto* bar = qobject_cast<QProgressBar*>(control_of(dialog, control)))
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void QtUserInterface::set_progress_step(window_handle dialog, int control, int step) {
  dialog_record* record = find(dialog);
  if (record != nullptr && record->steps.contains(control)) record->steps[control] = step;
}

void QtUserInterface::step_progress(window_handle dialog, int control) {
  // Like the common control: stepping past the end wraps to the start.
  auto* bar = qobject_cast<QProgressBar*>(control_of(dialog, control));
  if (bar == nullptr) return;
  // In a range of 0 to 100 with step 10, position 95 gives 105, which is 5 past the end and
  // becomes 5. Landing exactly on 100 stays there, so a full bar can be seen before it wraps.
  const int next = bar->value() + find(dialog)->steps[control];
  bar->setValue(next > bar->maximum() ? bar->minimum() + (next - bar->maximum()) : next);
}

int QtUserInterface::message_box(window_handle owner, std::string_view text, std::string_view caption,
                                 std::uint32_t style) {
  application();
  // An unknown owner handle gives a null window, and the box is then shown without an owner. Only
  // the text has its line ends folded, not the caption.
  return qt::run_message_box(window_of(owner), qt::shown_lines(qt::from_code_page(text)), qt::from_code_page(caption),
                             style);
}

bool use_windowed_user_interface() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value != nullptr && *value != '\0';
  };
  // A script takes precedence even where a display is there.
  if (set("WINENV_UI_SCRIPT")) return false;
  // QT_QPA_PLATFORM is enough by itself, since Qt has platforms such as offscreen that need no
  // display.
  if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    std::fputs("no display for the dialogs (DISPLAY is not set); running with the scripted user interface\n", stderr);
    return false;
  }
  // Installed only here, so after a false return the user interface is the one that was in place
  // before.
  set_user_interface(std::make_unique<QtUserInterface>());
  return true;
}

}  // namespace winenv

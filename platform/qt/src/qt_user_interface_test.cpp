// The windowed user interface under Qt's offscreen platform: layout, texts,
// focus, keys, lists, modal nesting, modeless dialogs and message boxes, with
// the user's input sent as Qt events while a dialog's loop runs.
#include "winenv/qt_user_interface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dialog_builder.h"
#include "dialog_units.h"

namespace winenv {
namespace {

// A small dialog with one control of each kind.
dialog_template sample_dialog() {
  // The label stays first, since a later test rewrites controls[0]. Controls with id -1 can't be
  // looked up by id, so the layout test finds them by their position in this list: the label is 0
  // and the group box is 4.
  return testing::DialogBuilder(900, "Sample", 220, 240)
      .control(-1, control_kind::label, "Product ID:", 7, 8, 48, 11)
      .control(1000, control_kind::edit, "", 58, 6, 69, 12)
      .control(1003, control_kind::radio_button, "&First (&F)", 8, 57, 150, 8)
      .control(1004, control_kind::radio_button, "&Second (&S)", 8, 68, 150, 8)
      .control(-1, control_kind::group_box, "Explanation", 7, 94, 207, 51)
      .control(1010, control_kind::edit, "", 14, 104, 191, 34, style_multi_line | style_no_border)
      .control(1008, control_kind::list_view, "", 7, 168, 207, 66, style_full_row_select)
      .progress_bar(1009, 8, 80, 150, 8)
      .ok_cancel(61, 115, 149)
      .build();
}

// Buttons and a read-only multi-line edit that comes first in the tab order.
dialog_template text_dialog() {
  return testing::DialogBuilder(901, "History", 220, 100)
      .control(1006, control_kind::edit, "", 7, 7, 207, 60, style_multi_line | style_vertical_scroll)
      .ok_cancel(61, 115, 80)
      .build();
}

struct event_log {
  std::vector<std::string> lines;
  void add(const dialog_event& e) {
    // Indexed by the event's kind, so the order follows the values of dialog_event's enumerators.
    // A new kind needs its word here, or the index runs past the table. Focus on control 1006
    // becomes "focus 1006".
    static const char* const kinds[] = {"init", "command", "selection", "focus"};
    lines.push_back(std::string(kinds[e.kind]) + " " + std::to_string(e.control));
  }
  // Compares whole lines, so "focus 1" is not found in "focus 1006".
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class QtUserInterfaceTest : public ::testing::Test {
 protected:
  // Runs before the first SetUp, so the variable is in place when this suite constructs its first
  // QtUserInterface. The 0 leaves alone a platform that the environment already names.
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
  void SetUp() override { ui = std::make_unique<QtUserInterface>(); }

  // Runs what the user does once the dialog's loop is running.
  static void later(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }
  // ASSERT_TRUE leaves this helper and not its caller, so after a failure the calling action goes
  // on and can still end its dialog, without which run_dialog would not return.
  static void wait_until_shown(QWidget* window) { ASSERT_TRUE(QTest::qWaitForWindowExposed(window)); }

  std::unique_ptr<QtUserInterface> ui;
};

TEST_F(QtUserInterfaceTest, LaysOutEveryControlAtItsTemplateRectangle) {
  const dialog_template d = sample_dialog();
  const window_handle handle = ui->create_dialog(d, no_window, nullptr);
  QWidget* window = ui->window_of(handle);
  ASSERT_NE(window, nullptr);
  // The expected rectangles use pixels_from_dialog_units with the window's own font, so the test
  // checks where the widgets are placed and not the conversion itself.
  const qt::dialog_base_units units = qt::base_units_of(window->font());
  EXPECT_GT(units.x, 3);
  EXPECT_GT(units.y, 8);
  EXPECT_EQ(window->size(), qt::pixels_from_dialog_units(0, 0, 220, 240, units).size());
  // Direct children alone, because a multi-line edit or a list has inner widgets of its own that
  // would shift the index.
  const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    const control_template& c = d.controls[i];
    const QWidget* widget = c.id >= 0 ? ui->control_of(handle, c.id) : children.value(static_cast<qsizetype>(i));
    ASSERT_NE(widget, nullptr) << "control " << i;
    EXPECT_EQ(widget->geometry(), qt::pixels_from_dialog_units(c.x, c.y, c.width, c.height, units)) << "control " << i;
  }
  ui->destroy_dialog(handle);
  EXPECT_EQ(ui->window_of(handle), nullptr);
}

// Both rows name the same Japanese texts in different bytes and expect the same QString. The 1252
// row holds UTF-8 bytes, so it checks that they are shown as UTF-8 even under that code page.
TEST_F(QtUserInterfaceTest, ShowsTextsOfTheActiveCodePage) {
  struct row {
    const char* code_page;
    std::string caption, label, program_text;  // bytes in that code page
  };
  // "修正", "製品ID:" and "パッチ" in UTF-8 and in Shift_JIS.
  const row rows[] = {
      {"1252", "\xE4\xBF\xAE\xE6\xAD\xA3", "\xE8\xA3\xBD\xE5\x93\x81ID:", "\xE3\x83\x91\xE3\x83\x83\xE3\x83\x81"},
      {"932", "\x8F\x43\x90\xB3", "\x90\xBB\x95\x69ID:", "\x83\x70\x83\x62\x83\x60"},
  };
  for (const auto& r : rows) {
    setenv("WINENV_CODEPAGE", r.code_page, 1);
    dialog_template d = sample_dialog();
    d.caption = r.caption;
    d.font = "MS UI Gothic";
    d.font_points = 9;
    d.controls[0].text = r.label;
    const window_handle handle = ui->create_dialog(d, no_window, nullptr);
    QWidget* window = ui->window_of(handle);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("修正")) << r.code_page;
    EXPECT_EQ(window->findChild<QLabel*>()->text(), QString::fromUtf8("製品ID:")) << r.code_page;
    ui->set_text(handle, 1000, r.program_text);
    EXPECT_EQ(static_cast<QLineEdit*>(ui->control_of(handle, 1000))->text(), QString::fromUtf8("パッチ"))
        << r.code_page;
    // Reading goes the other way: the text has to come back as the bytes that were set, six of
    // them for 932 and nine for the UTF-8 row.
    EXPECT_EQ(ui->text(handle, 1000), r.program_text) << r.code_page;
    // Lines a program ends in CR LF show as lines and read back as they were.
    ui->set_text(handle, 1010, "one\r\ntwo\r\n");
    EXPECT_EQ(static_cast<QPlainTextEdit*>(ui->control_of(handle, 1010))->toPlainText(), "one\ntwo\n");
    EXPECT_EQ(ui->text(handle, 1010), "one\r\ntwo\r\n");
    ui->destroy_dialog(handle);
  }
  // The variable belongs to the process, so later tests would otherwise run with code page 932.
  unsetenv("WINENV_CODEPAGE");
}

TEST_F(QtUserInterfaceTest, FocusStartsAtTheFirstControlThatTakesItAndTheProcedureMayMoveIt) {
  // The history dialog's rule: the read-only text gives the focus away to OK.
  event_log log;
  QWidget* focused_at_end = nullptr;
  window_handle seen = no_window;
  const int result = ui->run_dialog(text_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
    log.add(e);
    // The action below reads the handle from seen and not from h, because h is a parameter of this
    // call and is gone when the timer fires. Elsewhere the action takes its own copy of the handle
    // instead, as in [&, h].
    seen = h;
    if (e.kind == dialog_event::init) {
      later([&] {
        wait_until_shown(ui->window_of(seen));
        QTest::qWait(20);
        focused_at_end = QApplication::focusWidget();
        ui->end_dialog(seen, 3);
      });
    }
    // The move happens inside the focus event itself, so the log gets "focus 1006" first and
    // "focus 1" for OK after it.
    if (e.kind == dialog_event::focus && e.control == 1006) ui->set_focus(h, id_ok);
  });
  EXPECT_EQ(result, 3);
  EXPECT_TRUE(log.has("focus 1006"));
  EXPECT_TRUE(log.has("focus 1"));
  ASSERT_NE(focused_at_end, nullptr);
  EXPECT_EQ(static_cast<QPushButton*>(focused_at_end)->text(), "OK");

  // Focus set while initialising is kept.
  focused_at_end = nullptr;
  // This procedure has no rule for 1006. If showing the dialog put the focus on the first control
  // again, it would stay on the edit and the check for Cancel would fail.
  ui->run_dialog(text_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
    if (e.kind != dialog_event::init) return;
    ui->set_focus(h, id_cancel);
    later([&, h] {
      wait_until_shown(ui->window_of(h));
      QTest::qWait(20);
      focused_at_end = QApplication::focusWidget();
      ui->end_dialog(h, 0);
    });
  });
  ASSERT_NE(focused_at_end, nullptr);
  EXPECT_EQ(static_cast<QPushButton*>(focused_at_end)->text(), "Cancel");
}

TEST_F(QtUserInterfaceTest, EscIsCancelAndEnterTheFocusedOrDefaultButtonUnlessThatButtonIsHidden) {
  struct row {
    const char* name;
    int key;       // Qt key, or 0 for the close box
    int focus;     // control focused before the key
    int hidden;    // control hidden before the key, or 0
    int expected;  // command told to the procedure, or 0 for none
  };
  const row rows[] = {
      {"Esc", Qt::Key_Escape, 1006, 0, id_cancel},
      {"close box", 0, 1006, 0, id_cancel},
      {"Enter in the text", Qt::Key_Return, 1006, 0, id_ok},
      {"keypad Enter", Qt::Key_Enter, 1006, 0, id_ok},
      {"Enter on Cancel", Qt::Key_Return, id_cancel, 0, id_cancel},
      {"Esc with Cancel hidden", Qt::Key_Escape, 1006, id_cancel, 0},
      {"Enter with OK hidden", Qt::Key_Return, 1006, id_ok, 0},
  };
  for (const auto& r : rows) {
    int told = 0;
    const int result = ui->run_dialog(text_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
      if (e.kind == dialog_event::command) {
        told = e.control;
        // The 100 tells an end by command from the end from outside: Cancel, id 2, gives 102 and
        // OK gives 101, while the outside end gives 0.
        ui->end_dialog(h, 100 + e.control);
      }
      if (e.kind != dialog_event::init) return;
      later([&, h] {
        QWidget* window = ui->window_of(h);
        wait_until_shown(window);
        if (r.hidden != 0) ui->show(h, r.hidden, false);
        ui->set_focus(h, r.focus);
        // The key is sent to the widget that has the focus and not to the window, so Enter in the
        // multi-line edit has to get past the edit, which would take it as a new line, to reach
        // the default button.
        if (r.key == 0)
          window->close();
        else
          QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(r.key));
        // Nothing told: end the dialog from outside.
        later([&, h] { ui->end_dialog(h, 0); });
      });
    });
    EXPECT_EQ(told, r.expected) << r.name;
    // Also checks that the first end wins: the later end_dialog with 0 must not replace a result
    // already given.
    EXPECT_EQ(result, r.expected == 0 ? 0 : 100 + r.expected) << r.name;
  }
}

TEST_F(QtUserInterfaceTest, RadioButtonsAreExclusiveAcrossTheDialogAndClicksAreCommands) {
  event_log log;
  ui->run_dialog(sample_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
    log.add(e);
    if (e.kind != dialog_event::init) return;
    ui->set_checked(h, 1003, true);
    later([&, h] {
      wait_until_shown(ui->window_of(h));
      // A click right of the text still checks it.
      QWidget* second = ui->control_of(h, 1004);
      QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 3, second->height() / 2));
      EXPECT_FALSE(ui->checked(h, 1003));
      EXPECT_TRUE(ui->checked(h, 1004));
      // Qt by itself refuses to uncheck the checked button of an exclusive group, so set_checked
      // has to do more than pass the value on for both buttons to end up clear.
      ui->set_checked(h, 1004, false);
      EXPECT_FALSE(ui->checked(h, 1004));
      ui->end_dialog(h, 0);
    });
  });
  EXPECT_TRUE(log.has("command 1004"));
  EXPECT_FALSE(log.has("command 1003"));  // checking by the program is not a click
}

TEST_F(QtUserInterfaceTest, ListViewTakesSeveralRowsAndTellsOnlyTheUsersChanges) {
  // The procedure does what the backup deletion does: selecting a row marks
  // every row above it (the older versions) too.
  event_log log;
  // Holds the rows as reported, before the procedure marks further ones, so a click on row 2
  // leaves {2} here although 0, 1 and 2 end up selected.
  std::vector<std::vector<int>> seen;
  ui->run_dialog(sample_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
    log.add(e);
    if (e.kind == dialog_event::selection_changed) {
      const auto rows = ui->selected_rows(h, 1008);
      seen.push_back(rows);
      // back() needs a row to exist, and a cleared selection is told with none. The last row
      // reported is taken as the highest: for {2} the loop adds 0 and 1. These are the program's
      // changes, so they raise no further event and the procedure is not entered again.
      if (!rows.empty())
        for (int row = 0; row < rows.back(); ++row) ui->select_row(h, 1008, row, true);
    }
    if (e.kind != dialog_event::init) return;
    ui->add_column(h, 1008, "Version", 128);
    ui->add_column(h, 1008, "Size(MB)", 128);
    for (int row = 0; row < 5; ++row) ui->add_row(h, 1008, {"AP010" + std::to_string(row), std::to_string(row)});
    ui->select_row(h, 1008, 4, true);  // no event for the program's own change
    // Taken back, so the user's first click starts from an empty selection. An event told for
    // either call would become the first entry of seen and fail the check for {2}.
    ui->select_row(h, 1008, 4, false);
    later([&, h] {
      auto* view = static_cast<QTreeWidget*>(ui->control_of(h, 1008));
      wait_until_shown(ui->window_of(h));
      EXPECT_EQ(view->headerItem()->text(1), "Size(MB)");
      EXPECT_EQ(view->columnWidth(0), 128);
      EXPECT_EQ(view->topLevelItem(2)->text(1), "2");
      // Scrolls first, because a row outside the visible part can't be clicked. visualItemRect
      // counts in viewport coordinates, so the click goes to the viewport and not to the view,
      // whose header would shift the point.
      const auto click = [view](int row, Qt::KeyboardModifiers keys) {
        view->scrollToItem(view->topLevelItem(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, keys,
                          view->visualItemRect(view->topLevelItem(row)).center());
      };
      click(2, {});
      EXPECT_EQ(ui->selected_rows(h, 1008), (std::vector<int>{0, 1, 2}));
      click(3, Qt::ControlModifier);
      EXPECT_EQ(ui->selected_rows(h, 1008), (std::vector<int>{0, 1, 2, 3}));
      // A click below the last row clears the selection.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, view->viewport()->height() - 2));
      EXPECT_TRUE(ui->selected_rows(h, 1008).empty());
      ui->end_dialog(h, 0);
    });
  });
  // At least three, for the two clicks on rows and the one that clears; a click may be told in
  // more than one event.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), (std::vector<int>{2}));
  EXPECT_TRUE(seen.back().empty());
}

TEST_F(QtUserInterfaceTest, ModalDialogsNestAndEachEndsWithItsOwnResult) {
  std::vector<std::string> order;
  window_handle outer = no_window;
  QWidget* blocking_while_inner = nullptr;
  const int result = ui->run_dialog(sample_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
    if (e.kind == dialog_event::init) {
      outer = h;
      later([&, h] {
        wait_until_shown(ui->window_of(h));
        // The click raises the command for OK, and the rest of the flow runs inside that call:
        // both nested dialogs end before the outer one is told to end.
        QTest::mouseClick(static_cast<QAbstractButton*>(ui->control_of(h, id_ok)), Qt::LeftButton);
      });
      return;
    }
    if (e.kind != dialog_event::command || e.control != id_ok) return;
    // A dialog ended while it initialises is never shown.
    const int quick = ui->run_dialog(text_dialog(), h, [&](window_handle q, const dialog_event& qe) {
      if (qe.kind == dialog_event::init) ui->end_dialog(q, 9);
    });
    order.push_back("quick " + std::to_string(quick));
    const int inner = ui->run_dialog(text_dialog(), h, [&](window_handle i, const dialog_event& ie) {
      if (ie.kind == dialog_event::init) {
        later([&, i] {
          wait_until_shown(ui->window_of(i));
          blocking_while_inner = QApplication::activeModalWidget();
          EXPECT_EQ(blocking_while_inner, ui->window_of(i));
          QTest::keyClick(ui->window_of(i), Qt::Key_Escape);
        });
      }
      if (ie.kind == dialog_event::command) ui->end_dialog(i, 7);
    });
    order.push_back("inner " + std::to_string(inner));
    ui->end_dialog(h, 5);
  });
  order.push_back("outer " + std::to_string(result));
  EXPECT_EQ(order, (std::vector<std::string>{"quick 9", "inner 7", "outer 5"}));
  EXPECT_NE(blocking_while_inner, nullptr);
  EXPECT_EQ(ui->window_of(outer), nullptr);  // gone after run_dialog
}

TEST_F(QtUserInterfaceTest, ModelessProgressDialogLivesUntilDestroyedAndStepsLikeTheCommonControl) {
  const dialog_template progress = testing::DialogBuilder(136, "Uninstall", 268, 74)
                                       .label(1013, 11, 22, 130, 8)
                                       .progress_bar(1010, 8, 56, 244, 8)
                                       .without_system_menu()
                                       .build();
  std::vector<int> positions;
  // Starts as true so that the test fails if the action never runs.
  bool closable = true;
  ui->run_dialog(text_dialog(), no_window, [&](window_handle h, const dialog_event& e) {
    if (e.kind != dialog_event::init) return;
    later([&, h] {
      // Returns at once with the window already shown and no loop of its own; this action goes on
      // and drives it while the text dialog's loop waits underneath.
      const window_handle p = ui->create_dialog(progress, h, nullptr);
      QWidget* window = ui->window_of(p);
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(window->isVisible());
      closable = (window->windowFlags() & Qt::WindowCloseButtonHint) != 0;
      window->close();  // no close box, no close command: it stays
      EXPECT_NE(ui->window_of(p), nullptr);
      auto* bar = static_cast<QProgressBar*>(ui->control_of(p, 1010));
      ui->set_progress_range(p, 1010, 0, 10);
      ui->set_progress_step(p, 1010, 4);
      for (int i = 0; i < 3; ++i) {
        ui->step_progress(p, 1010);
        ui->set_text(p, 1013, "Restoring");
        ui->pump_messages();
        positions.push_back(bar->value());
      }
      ui->set_progress_position(p, 1010, 99);
      positions.push_back(bar->value());
      ui->destroy_dialog(p);
      EXPECT_EQ(ui->window_of(p), nullptr);
      ui->step_progress(p, 1010);  // a gone dialog: nothing happens
      EXPECT_EQ(ui->text(p, 1013), "");
      ui->end_dialog(h, 0);
    });
  });
  EXPECT_FALSE(closable);
  EXPECT_EQ(positions, (std::vector<int>{4, 8, 2, 10}));  // 12 wraps to 0 + 2; 99 is held at 10
}

TEST_F(QtUserInterfaceTest, MessageBoxesOfferTheStylesButtonsAndAnswerKeys) {
  struct row {
    std::uint32_t style;
    int key;
    int expected;
    QMessageBox::Icon icon;
    int buttons;
  };
  // Return takes the first choice of the box, OK or Yes. Esc takes Cancel or No where there is
  // one, and OK in a box that has nothing else.
  const row rows[] = {
      {mb_ok | mb_iconerror, Qt::Key_Return, id_ok, QMessageBox::Critical, 1},
      {mb_ok, Qt::Key_Escape, id_ok, QMessageBox::NoIcon, 1},
      {mb_yesno | mb_iconquestion, Qt::Key_Return, id_yes, QMessageBox::Question, 2},
      {mb_yesno | mb_iconquestion, Qt::Key_Escape, id_no, QMessageBox::Question, 2},
      {mb_okcancel | mb_iconwarning, Qt::Key_Escape, id_cancel, QMessageBox::Warning, 2},
      {mb_okcancel | mb_iconinformation, Qt::Key_Return, id_ok, QMessageBox::Information, 2},
  };
  for (const auto& r : rows) {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // Queued before message_box is called, because that call returns only after an answer. The
    // action then runs while the box is open and fills the variables above.
    later([&] {
      QMessageBox* box = nullptr;
      // message_box gives out no handle, so the box is found by its type among the visible
      // top-level windows.
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<QMessageBox*>(window) != nullptr)
          box = qobject_cast<QMessageBox*>(window);
      ASSERT_NE(box, nullptr);
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      QTest::keyClick(box, static_cast<Qt::Key>(r.key));
    });
    // The text holds markup characters and a backslash that must arrive unchanged, while CR LF
    // turns into a single LF.
    EXPECT_EQ(ui->message_box(no_window, "<b>C:\\x</b>\r\nnext", "Error", r.style), r.expected) << r.style;
    EXPECT_EQ(text, "<b>C:\\x</b>\nnext");
    EXPECT_EQ(icon, r.icon) << r.style;
    EXPECT_EQ(buttons, r.buttons) << r.style;
  }
}

}  // namespace
}  // namespace winenv

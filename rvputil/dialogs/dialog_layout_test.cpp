// The program's dialogs on the windowed user interface (offscreen): every
// control where its template puts it, and every text the dialogs show fits
// its control in both languages, so no screen shows a clipped text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <cstdlib>
#include <string>

#include "dialog_templates.h"
#include "string_table.h"
#include "version_key.h"
#include "winenv/qt_user_interface.h"

namespace rvputil {
namespace {

// Builds real Qt widgets from the dialog templates and measures them, once per language. One test
// compares chosen controls with expected pixel rectangles, one checks the templates' own texts,
// and one puts in texts that are loaded at run time. The fixture sets the locale before each test
// body, and the bodies then create, inspect and destroy one dialog after another. A new dialog
// must be added to this list to have its template texts checked.
constexpr int all_dialogs[] = {dialog_initial_screen, dialog_history, dialog_restore, dialog_backup_delete,
                               dialog_progress};

// Gives the text as it appears on screen, since a mnemonic's ampersand takes no width. Doubled
// ampersands are parked as a control character first, or the removal would swallow them: "A && &B"
// becomes "A & B".
QString without_mnemonics(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

// Empty when the text fits the rectangle as a word-wrapped label shows it.
std::string clipped(const QFontMetrics& metrics, const QString& text, QSize room) {
  // The height of 10000 lets the text wrap as often as it needs, so the result shows its full
  // height. The width can still exceed the room when a single word is too long to break.
  const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text);
  if (needed.width() > room.width() || needed.height() > room.height())
    return "needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + " in " +
           std::to_string(room.width()) + "x" + std::to_string(room.height());
  return {};
}

// The parameter is the value for LANG. Each test gets a fresh fixture and so its own user
// interface object.
class DialogLayoutTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The platform must be set before the first fixture constructs its interface member. The final 0
  // keeps a value that is already in the environment, so a run can be pointed at another platform.
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
  void SetUp() override {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed; otherwise the
    // machine's own locale could decide the language under test.
    setenv("LANG", GetParam(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  winenv::QtUserInterface ui;
};

TEST_P(DialogLayoutTest, ControlsSitAtTheirTemplateRectanglesInDialogUnitsOfTheFont) {
  // Base units of the dialog fonts: 7 x 14 for the western one, 6 x 13 for the Japanese one.
  struct row {
    // Control 0 stands for the dialog window itself.
    int dialog, control;
    QRect english, japanese;
  };
  // Pixels are x units times base width / 4 and y units times base height / 8, rounded to nearest.
  // The main dialog of 220 x 167 units gives 385 x 292.25, so 385 x 292, in English; the Japanese
  // 241 x 179 gives 361.5 x 290.875, so 362 x 291. A changed template position needs its row here
  // changed too.
  const row rows[] = {
      {dialog_initial_screen, 0, QRect(0, 0, 385, 292), QRect(0, 0, 362, 291)},
      {dialog_initial_screen, control_product_id, QRect(102, 11, 121, 21), QRect(78, 10, 120, 20)},
      {dialog_initial_screen, control_show_history, QRect(14, 100, 352, 14), QRect(12, 94, 330, 16)},
      {dialog_initial_screen, control_explanation, QRect(25, 182, 334, 60), QRect(21, 180, 320, 59)},
      {dialog_initial_screen, winenv::id_ok, QRect(107, 261, 75, 25), QRect(101, 257, 75, 23)},
      {dialog_history, control_history_text, QRect(12, 96, 362, 152), QRect(11, 91, 341, 156)},
      {dialog_restore, control_version_list, QRect(12, 123, 168, 131), QRect(11, 124, 156, 124)},
      {dialog_backup_delete, control_version_list, QRect(12, 128, 362, 93), QRect(11, 120, 341, 91)},
      {dialog_progress, 0, QRect(0, 0, 469, 130), QRect(0, 0, 401, 122)},
      {dialog_progress, control_progress_bar, QRect(14, 98, 427, 14), QRect(12, 91, 377, 13)},
  };
  const bool japanese = std::string(GetParam()).starts_with("ja");
  for (const auto& r : rows) {
    const winenv::window_handle h = ui.create_dialog(winenv::pick_dialog(dialog_resource_of(r.dialog)), 0, nullptr);
    const QWidget* widget = r.control == 0 ? ui.window_of(h) : ui.control_of(h, r.control);
    ASSERT_NE(widget, nullptr);
    // For the window only the size is compared, with its origin set to 0,0, because its place on
    // the screen is not part of the template.
    EXPECT_EQ(r.control == 0 ? QRect(QPoint(0, 0), widget->size()) : widget->geometry(),
              japanese ? r.japanese : r.english)
        << "dialog " << r.dialog << " control " << r.control;
    ui.destroy_dialog(h);
  }
}

TEST_P(DialogLayoutTest, EveryTextFitsItsControl) {
  for (const int id : all_dialogs) {
    const winenv::dialog_template& shape = winenv::pick_dialog(dialog_resource_of(id));
    const winenv::window_handle h = ui.create_dialog(shape, 0, nullptr);
    QWidget* window = ui.window_of(h);
    EXPECT_EQ(window->windowTitle().toStdString(), shape.caption);
    const QFontMetrics metrics(window->font());
    // Only direct children are visited, which leaves out the inner widgets that Qt builds into
    // scrollable controls. Kinds without a branch below, such as edits and lists, keep an empty
    // problem and pass.
    for (QWidget* widget : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      std::string problem;
      QString text;
      // The radio button branch must come before the one for QAbstractButton, its base class, or
      // the room taken by the indicator would not be counted.
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = without_mnemonics(label->text());
        problem = clipped(metrics, text, label->contentsRect().size());
      } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        text = without_mnemonics(radio->text());
        QStyleOptionButton option;
        option.initFrom(radio);
        // The style draws the round mark and a gap to the left of the text, so both are taken off
        // the width that the text may use.
        const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, radio) +
                              radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, radio);
        problem = clipped(metrics, text, QSize(radio->width() - indicator, radio->height()));
        if (problem.empty() && metrics.height() > radio->height()) problem = "too low for a line";
      } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        text = without_mnemonics(button->text());
        // A push button shows one line, so only the width is measured, with 8 pixels kept for its
        // edges. The group box title below keeps 16.
        if (metrics.horizontalAdvance(text) + 8 > button->width()) problem = "wider than the button";
      } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        text = group->title();
        if (metrics.horizontalAdvance(text) + 16 > group->width()) problem = "wider than the frame";
      }
      EXPECT_EQ(problem, "") << "dialog " << id << ": \"" << text.toStdString() << "\"";
    }
    ui.destroy_dialog(h);
  }
}

TEST_P(DialogLayoutTest, TextsThatTheProgramPutsIntoLabelsAndTheExplanationFit) {
  struct row {
    int dialog, control;
    std::string text;
  };
  std::string now_uninstalling = load_text(text_now_uninstalling_version);
  // The text must contain "%s": without it find returns npos and replace throws, which fails the
  // test. The two replaced characters are the placeholder itself.
  now_uninstalling.replace(now_uninstalling.find("%s"), 2, version_display_name("AP:0102_20070601_090000"));
  const row rows[] = {
      {dialog_initial_screen, control_explanation, load_text(text_explain_history)},
      {dialog_initial_screen, control_explanation, load_text(text_explain_uninstall)},
      {dialog_initial_screen, control_explanation, load_text(text_explain_delete)},
      {dialog_progress, control_progress_version, now_uninstalling},
      {dialog_progress, control_progress_phase, load_text(text_phase_backing_up)},
      {dialog_progress, control_progress_phase, load_text(text_phase_uninstalling)},
      {dialog_progress, control_progress_phase, load_text(text_phase_restoring)},
  };
  for (const auto& r : rows) {
    const winenv::window_handle h = ui.create_dialog(winenv::pick_dialog(dialog_resource_of(r.dialog)), 0, nullptr);
    ui.set_text(h, r.control, r.text);
    QWidget* widget = ui.control_of(h, r.control);
    QSize room = widget->contentsRect().size();
    // An edit has less room than its frame suggests: the text lies in the viewport, inside a
    // document margin on each side, hence twice the margin in both directions.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
      const int margin = static_cast<int>(edit->document()->documentMargin());
      room = edit->viewport()->size() - QSize(2 * margin, 2 * margin);
    }
    EXPECT_EQ(clipped(QFontMetrics(widget->font()), QString::fromStdString(r.text), room), "") << r.text;
    ui.destroy_dialog(h);
  }
}

// Test names may hold only letters, digits and underscores, so the locale "ja_JP.UTF-8" cannot
// serve as one and a readable name is derived from its first letter.
INSTANTIATE_TEST_SUITE_P(Languages, DialogLayoutTest, ::testing::Values("C", "ja_JP.UTF-8"), [](const auto& language) {
  return std::string(language.param[0] == 'j' ? "Japanese" : "English");
});

}  // namespace
}  // namespace rvputil

// Real windows on a private X server, clicked and typed at through XTEST
// (xdotool): a dialog flow with a nested modal dialog, a list box and
// message boxes, as a user goes through it. Skipped without Xvfb or xdotool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_role.h"
#include "dialog_builder.h"
#include "dialog_units.h"
#include "winenv/qt_user_interface.h"
#include "xvfb_session.h"

namespace winenv {
namespace {

dialog_template choice_dialog() {
  return testing::DialogBuilder(910, "Flow test", 180, 80)
      .control(1003, control_kind::radio_button, "&Show", 8, 8, 150, 10)
      .control(1004, control_kind::radio_button, "&Pick a row", 8, 22, 150, 10)
      .ok_cancel(40, 95, 58)
      .build();
}

dialog_template pick_dialog_template() {
  return testing::DialogBuilder(911, "Pick", 160, 100)
      .control(1008, control_kind::list_box, "", 8, 8, 144, 60, style_notify | style_vertical_scroll)
      .ok_cancel(30, 85, 78)
      .build();
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The flow: the choice dialog; "Pick a row" and OK open the list, whose OK
// needs a row (an error box otherwise) and a Yes to the question.
WINENV_CHILD_ROLE(xvfb_dialog_flow) {
  QtUserInterface ui;
  const int result = ui.run_dialog(choice_dialog(), no_window, [&ui](window_handle main, const dialog_event& e) {
    if (e.kind == dialog_event::init) ui.set_checked(main, 1003, true);
    if (e.kind == dialog_event::command && e.control == id_cancel) ui.end_dialog(main, id_cancel);
    if (e.kind != dialog_event::command || e.control != id_ok || !ui.checked(main, 1004)) return;
    const int picked = ui.run_dialog(pick_dialog_template(), main, [&ui](window_handle pick, const dialog_event& pe) {
      if (pe.kind == dialog_event::init)
        for (const char* row : {"alpha", "beta", "gamma"}) ui.add_row(pick, 1008, {row});
      if (pe.kind == dialog_event::selection_changed)
        say("selection " + std::to_string(ui.selected_rows(pick, 1008).empty() ? -1 : ui.selected_rows(pick, 1008)[0]));
      if (pe.kind != dialog_event::command) return;
      if (pe.control == id_cancel) ui.end_dialog(pick, id_cancel);
      if (pe.control != id_ok) return;
      const auto rows = ui.selected_rows(pick, 1008);
      if (rows.empty()) {
        say("error box");
        ui.message_box(pick, "No version was selected.", "Error", mb_ok | mb_iconerror);
        return;
      }
      if (ui.message_box(pick, "Sure?", "Confirmation", mb_yesno | mb_iconquestion) == id_yes)
        ui.end_dialog(pick, 100 + rows.front());
    });
    say("picked " + std::to_string(picked));
  });
  say("result " + std::to_string(result));
  return 0;
}

QPoint centre_of(const dialog_template& d, int id) {
  const qt::dialog_base_units units = qt::base_units_of(qt::dialog_font(d.font.c_str(), d.font_points));
  for (const auto& c : d.controls)
    if (c.id == id) return qt::pixels_from_dialog_units(c.x, c.y, c.width, c.height, units).center();
  return {};
}

QPoint top_of(const dialog_template& d, int id) {
  const qt::dialog_base_units units = qt::base_units_of(qt::dialog_font(d.font.c_str(), d.font_points));
  for (const auto& c : d.controls)
    if (c.id == id) return qt::pixels_from_dialog_units(c.x, c.y, c.width, c.height, units).topLeft() + QPoint(20, 8);
  return {};
}

TEST(XvfbFlowTest, ClicksAndKeysGoThroughNestedDialogsAndMessageBoxes) {
  if (testing::find_program("Xvfb").empty() || testing::find_program("xdotool").empty())
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  QtUserInterface fonts;  // the offscreen application measures the dialog fonts as the child will
  testing::XvfbSession x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start:\n" << x.log();

  const std::string old_platform = std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM") : "";
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  testing::child flow = testing::start_role("xvfb_dialog_flow", "");
  setenv("QT_QPA_PLATFORM", old_platform.c_str(), 1);
  unsetenv("DISPLAY");

  const dialog_template choice = choice_dialog();
  const dialog_template pick = pick_dialog_template();
  const unsigned long main_window = x.wait_for_window("Flow test");
  ASSERT_NE(main_window, 0u);
  EXPECT_TRUE(x.click(main_window, centre_of(choice, 1004).x(), centre_of(choice, 1004).y()));
  EXPECT_TRUE(x.click(main_window, centre_of(choice, id_ok).x(), centre_of(choice, id_ok).y()));
  const unsigned long pick_window = x.wait_for_window("Pick");
  ASSERT_NE(pick_window, 0u);
  // OK without a row: the error box, answered with Enter.
  EXPECT_TRUE(x.click(pick_window, centre_of(pick, id_ok).x(), centre_of(pick, id_ok).y()));
  const unsigned long error_box = x.wait_for_window("Error");
  ASSERT_NE(error_box, 0u);
  EXPECT_TRUE(x.key(error_box, "Return"));
  // The first row by a click, the second by the arrow key, then OK and Yes.
  EXPECT_TRUE(x.click(pick_window, top_of(pick, 1008).x(), top_of(pick, 1008).y()));
  EXPECT_TRUE(x.key(pick_window, "Down"));
  EXPECT_TRUE(x.key(pick_window, "Return"));
  const unsigned long question = x.wait_for_window("Confirmation");
  ASSERT_NE(question, 0u);
  EXPECT_TRUE(x.key(question, "Return"));
  // Back in the first dialog: Esc ends it.
  ASSERT_NE(x.wait_for_window("Flow test"), 0u);
  EXPECT_TRUE(x.key(main_window, "Escape"));

  EXPECT_EQ(testing::wait_with_limit(flow.pid, 20), 0);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = ::read(flow.output.get(), buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(got));
  flow.output.reset();
  EXPECT_EQ(output, "error box\nselection 0\nselection 1\npicked 101\nresult 2\n");
}

}  // namespace
}  // namespace winenv

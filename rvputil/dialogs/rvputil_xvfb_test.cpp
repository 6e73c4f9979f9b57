// rvputil on a private X server with real windows, clicked and typed at
// through XTEST (xdotool) as a user does: the uninstall of the newest
// version of the sample installation, and the deletion of backups where
// choosing the newest marks every older one. Skipped without Xvfb or xdotool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRect>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "child_role.h"
#include "dialog_templates.h"
#include "rvputil.h"
#include "rvputil_fixture.h"
#include "temp_machine.h"
#include "winenv/qt_user_interface.h"
#include "xvfb_session.h"

namespace rvputil {
namespace {

using ::testing::HasSubstr;
using winenv::testing::read_host_file;

// The windowed interface, telling standard output what the Version field of
// the main dialog is set to, so the test sees what the user sees there.
class WatchedInterface : public winenv::QtUserInterface {
 public:
  void set_text(winenv::window_handle dialog, int control, std::string_view text) override {
    if (control == control_current_version) {
      std::printf("version %.*s\n", static_cast<int>(text.size()), text.data());
      std::fflush(stdout);
    }
    QtUserInterface::set_text(dialog, control, text);
  }
};

WINENV_CHILD_ROLE(rvputil_on_screen) {
  winenv::set_user_interface(std::make_unique<WatchedInterface>());
  return run_rvputil(argument);
}

const char* const caption = "Modification patch restoration utility";

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// The centre of a control of an English template in the window's pixels.
QPoint centre_of(int dialog, int control) {
  static winenv::QtUserInterface measure;  // the offscreen application measures fonts as the child does
  const winenv::dialog_template& shape = *dialog_resource_of(dialog).english;
  const winenv::window_handle h = measure.create_dialog(shape, winenv::no_window, nullptr);
  const QRect rect = measure.control_of(h, control)->geometry();
  measure.destroy_dialog(h);
  return rect.center();
}

// The centre of a row of dialog 132's list view holding the sample's two
// versions, in the window's pixels.
QPoint row_of_backup_list(int row) {
  static winenv::QtUserInterface measure;
  const winenv::window_handle h =
      measure.create_dialog(*dialog_resource_of(dialog_backup_delete).english, winenv::no_window, nullptr);
  measure.add_column(h, control_version_list, "Version", 128);
  measure.add_column(h, control_version_list, "Size(MB)", 128);
  measure.add_row(h, control_version_list, {"0101", "1"});
  measure.add_row(h, control_version_list, {"0102", "1"});
  measure.pump_messages();
  auto* view = static_cast<QTreeWidget*>(measure.control_of(h, control_version_list));
  const QPoint centre =
      view->viewport()->mapTo(measure.window_of(h), view->visualItemRect(view->topLevelItem(row)).center());
  measure.destroy_dialog(h);
  return centre;
}

class RvputilOnScreenTest : public testing::RvputilTest {
 protected:
  void SetUp() override {
    if (winenv::testing::find_program("Xvfb").empty() || winenv::testing::find_program("xdotool").empty())
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    x = std::make_unique<winenv::testing::XvfbSession>();
    ASSERT_TRUE(x->running()) << "Xvfb did not start:\n" << x->log();
    program_dir = install_sample();
  }

  void start() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string old_platform = platform != nullptr ? platform : "";
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LC_ALL", "C", 1);
    program = winenv::testing::start_role("rvputil_on_screen", program_dir + "rvputil");
    setenv("QT_QPA_PLATFORM", old_platform.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("LC_ALL");
    main_window = x->wait_for_window(caption);
    ASSERT_NE(main_window, 0u) << "no main window; the program " << program_state() << "\nXvfb:\n" << x->log();
  }

  // Whether the program still runs, or how it ended and what it printed.
  std::string program_state() {
    int status = 0;
    if (::waitpid(program.pid, &status, WNOHANG) != program.pid) return "still runs";
    const std::string output = read_to_end(program.output.get());
    program.pid = -1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return "ended with status " + std::to_string(code) + ", printing:\n" + output;
  }

  void click(unsigned long window, QPoint at) { EXPECT_TRUE(x->click(window, at.x(), at.y())); }

  // Opens an operation of the main dialog; returns its dialog's window.
  unsigned long open_operation(int radio) {
    click(main_window, centre_of(dialog_initial_screen, radio));
    click(main_window, centre_of(dialog_initial_screen, winenv::id_ok));
    return x->wait_for_window(caption, 20, main_window);
  }

  // Answers with Enter every box of this caption that comes up.
  void answer_boxes(const std::string& title, int seconds) {
    for (unsigned long box; (box = x->wait_for_window(title, seconds)) != 0;) EXPECT_TRUE(x->key(box, "Return"));
  }

  // Ends the program from the main dialog with Esc; returns what it printed.
  std::string finish() {
    for (int i = 0; i < 100 && x->window_shown(caption, main_window); ++i) usleep(100000);
    EXPECT_TRUE(x->key(main_window, "Escape"));
    EXPECT_EQ(winenv::testing::wait_with_limit(program.pid, 20), 0);
    const std::string output = read_to_end(program.output.get());
    program.output.reset();
    return output;
  }

  std::unique_ptr<winenv::testing::XvfbSession> x;
  winenv::testing::child program;
  unsigned long main_window = 0;
  std::string program_dir;
};

TEST_F(RvputilOnScreenTest, UninstallingTheNewestVersionRestoresItsFilesAndShowsTheVersionBefore) {
  std::filesystem::copy(RVPUTIL_SAMPLE_DRIVE_C, machine.root() + "/drive_c", std::filesystem::copy_options::recursive);
  start();
  const unsigned long restore = open_operation(control_uninstall);
  ASSERT_NE(restore, 0u);
  // The oldest version by a click at the top of the list, the newest by the arrow key.
  const QPoint list = centre_of(dialog_restore, control_version_list);
  click(restore, QPoint(list.x(), list.y() - 50));
  EXPECT_TRUE(x->key(restore, "Down"));
  click(restore, centre_of(dialog_restore, winenv::id_ok));
  const unsigned long question = x->wait_for_window("Confirmation");
  ASSERT_NE(question, 0u);
  EXPECT_TRUE(x->key(question, "Return"));
  ASSERT_NE(x->wait_for_window("Completed", 30), 0u);
  answer_boxes("Completed", 3);
  const std::string output = finish();

  EXPECT_THAT(output, HasSubstr("version 0102\n"));
  EXPECT_EQ(output.substr(output.rfind("version ")), "version 0101\n");
  const std::string backup = std::string(RVPUTIL_SAMPLE_DIR) + "/AP_0102_20070601_090000/comp1/PATCH_DIR/";
  EXPECT_EQ(read_host_file(machine.root() + "/drive_c/Velmora/AppServer/conf/server.cfg"),
            read_host_file(backup + "File0001"));
  EXPECT_THAT(read_host_file(machine.host("patch/UNPATCH.INI")), HasSubstr("AP:0102_20070601_090000=UNPATCHED"));
}

TEST_F(RvputilOnScreenTest, ChoosingTheNewestBackupMarksTheOlderOneAndDeletesBoth) {
  start();
  const unsigned long deletion = open_operation(control_delete_backup);
  ASSERT_NE(deletion, 0u);
  // A click on the newest row: the older one is marked with it.
  click(deletion, row_of_backup_list(1));
  click(deletion, centre_of(dialog_backup_delete, winenv::id_ok));
  const unsigned long question = x->wait_for_window("Confirmation");
  ASSERT_NE(question, 0u);
  EXPECT_TRUE(x->key(question, "Return"));
  finish();

  EXPECT_FALSE(std::filesystem::exists(machine.host("patch/AP0101_20070524_102030")));
  EXPECT_FALSE(std::filesystem::exists(machine.host("patch/AP_0102_20070601_090000")));
  const std::string ini = read_host_file(machine.host("patch/UNPATCH.INI"));
  EXPECT_THAT(ini, HasSubstr("AP0101_20070524_102030=REMOVED"));
  EXPECT_THAT(ini, HasSubstr("AP:0102_20070601_090000=REMOVED"));
}

}  // namespace
}  // namespace rvputil

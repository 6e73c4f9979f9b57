// rvputil_screenshots OUTPUT_DIR: renders every dialog of the program in
// English and Japanese with the windowed user interface, filled with the
// sample installation's content (the progress dialog taken during a real
// uninstall of it), into OUTPUT_DIR/rvputil-<id>-<en|ja>.png.
// Run under Qt's offscreen platform by scripts/screenshots.sh.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialog_templates.h"
#include "real_progress.h"
#include "string_table.h"
#include "window_picture.h"
#include "winenv/qt_user_interface.h"

namespace rvputil {
namespace {

// Fills the three fields that four of the dialogs share. The version matches the CurrentVersion
// value that the real uninstall's registry is given.
void fill_identity(winenv::UserInterface& ui, winenv::window_handle dialog) {
  ui.set_text(dialog, control_product_id, "VLM-APPSRV-01");
  ui.set_text(dialog, control_current_version, "0102");
  ui.set_text(dialog, control_product_name, "Velmora Application Server");
}

// The lines repeat the Patch1 to Patch3 values of the real uninstall's registry, so the pictures
// agree with each other.
const char* const sample_history = "+0100 2007/04/01\r\n+0101 2007/05/24\r\n+0102 2007/06/01\r\n";

// What the dialog shows on the sample installation once it is open.
void fill(winenv::UserInterface& ui, winenv::window_handle dialog, int id) {
  // The program's own dialog procedures do not run for these pictures, so text, check marks, rows
  // and focus that they would provide are set here by hand.
  switch (id) {
    case dialog_initial_screen:
      fill_identity(ui, dialog);
      ui.set_checked(dialog, control_show_history, true);
      ui.set_text(dialog, control_explanation, load_text(text_explain_history));
      ui.set_focus(dialog, control_show_history);
      break;
    case dialog_history:
      fill_identity(ui, dialog);
      ui.set_text(dialog, control_history_text, sample_history);
      ui.set_focus(dialog, winenv::id_ok);
      break;
    case dialog_restore:
      fill_identity(ui, dialog);
      ui.set_text(dialog, control_restore_history, sample_history);
      ui.add_row(dialog, control_version_list, {"AP0101"});
      ui.add_row(dialog, control_version_list, {"AP:0102"});
      // Rows count from zero, so this selects "AP:0102", the second one.
      ui.select_row(dialog, control_version_list, 1, true);
      ui.set_focus(dialog, control_version_list);
      break;
    case dialog_backup_delete:
      fill_identity(ui, dialog);
      // The columns come before the rows, and each row then brings one cell for each of the two
      // columns.
      ui.add_column(dialog, control_version_list, load_text(text_column_version), 128);
      ui.add_column(dialog, control_version_list, load_text(text_column_size), 128);
      ui.add_row(dialog, control_version_list, {"AP0101", "1"});
      ui.add_row(dialog, control_version_list, {"AP:0102", "2"});
      ui.select_row(dialog, control_version_list, 0, true);
      ui.set_focus(dialog, control_version_list);
      break;
    default:
      break;
  }
}

// Opens one dialog, fills it on its init event, photographs it and closes it. The template is
// picked anew on each call, after render has set the language. A dialog without a window gives a
// null image, which render counts as a failure.
QImage picture_of(winenv::QtUserInterface& ui, int id) {
  const winenv::dialog_template& shape = winenv::pick_dialog(dialog_resource_of(id));
  const winenv::window_handle dialog =
      ui.create_dialog(shape, winenv::no_window, [&ui, id](winenv::window_handle h, const winenv::dialog_event& event) {
        if (event.kind == winenv::dialog_event::init) fill(ui, h, id);
      });
  for (int round = 0; round < 5; ++round) ui.pump_messages();
  QWidget* window = ui.window_of(dialog);
  QImage picture = window != nullptr ? window_picture(*window) : QImage();
  ui.destroy_dialog(dialog);
  return picture;
}

// Two languages times five dialogs make ten pictures. A failed one is reported and counted but
// does not stop the rest; a single failure is enough for the result 1.
int render(const std::string& directory) {
  winenv::QtUserInterface ui;
  int failures = 0;
  for (const char* language : {"en", "ja"}) {
    setenv("LANG", language[0] == 'j' ? "ja_JP.UTF-8" : "C", 1);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so either one left set could override the
    // language chosen above.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const int id :
         {dialog_initial_screen, dialog_history, dialog_restore, dialog_backup_delete, dialog_progress}) {
      const QImage picture = id == dialog_progress ? picture_of_a_real_uninstall(ui) : picture_of(ui, id);
      const std::string path = directory + "/rvputil-" + std::to_string(id) + "-" + language + ".png";
      // The image format follows from the .png ending of the path. The directory is not created
      // here, so a missing one makes each save fail.
      if (picture.isNull() || !picture.save(QString::fromStdString(path))) {
        std::fprintf(stderr, "rvputil_screenshots: cannot write \"%s\"\n", path.c_str());
        ++failures;
      } else {
        std::printf("%s\n", path.c_str());
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rvputil

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, which keeps it apart from the 1 that render returns for missing
  // pictures.
  if (argc != 2) {
    std::fputs("usage: rvputil_screenshots OUTPUT_DIR\n", stderr);
    return 2;
  }
  return rvputil::render(argv[1]);
}

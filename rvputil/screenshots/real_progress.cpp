// A real uninstall of the sample for the picture of the progress dialog:
// message boxes are answered at once, and the file operations seam takes
// the picture at the chosen moment.
#include "real_progress.h"

#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialog_templates.h"
#include "engine.h"
#include "file_operations.h"
#include "settings.h"
#include "uninstall.h"
#include "version_key.h"
#include "window_picture.h"
#include "winenv/path.h"
#include "winenv/registry.h"

namespace rvputil {
namespace {

namespace fs = std::filesystem;

// The windowed interface, except that message boxes are answered OK at once
// (nobody is there to answer them).
class Unattended final : public winenv::UserInterface {
 public:
  // The wrapped interface is held by reference, not owned, so it has to outlive this object. The
  // dialog calls below go straight through to it, which keeps one window behind each handle
  // whichever of the two interfaces is asked.
  explicit Unattended(winenv::UserInterface& inner) : inner_(inner) {}
  // Nothing is forwarded here: no box opens, and the answer is id_ok whatever buttons the flags
  // ask for.
  int message_box(winenv::window_handle, std::string_view, std::string_view, std::uint32_t) override {
    return winenv::id_ok;
  }
  int run_dialog(const winenv::dialog_template& d, winenv::window_handle o, winenv::dialog_procedure p) override {
    return inner_.run_dialog(d, o, std::move(p));
  }
  void end_dialog(winenv::window_handle d, int r) override { inner_.end_dialog(d, r); }
  winenv::window_handle create_dialog(const winenv::dialog_template& d, winenv::window_handle o,
                                      winenv::dialog_procedure p) override {
    return inner_.create_dialog(d, o, std::move(p));
  }
  void destroy_dialog(winenv::window_handle d) override { inner_.destroy_dialog(d); }
  void pump_messages() override { inner_.pump_messages(); }
  void set_text(winenv::window_handle d, int c, std::string_view t) override { inner_.set_text(d, c, t); }
  std::string text(winenv::window_handle d, int c) override { return inner_.text(d, c); }
  void show(winenv::window_handle d, int c, bool v) override { inner_.show(d, c, v); }
  void set_focus(winenv::window_handle d, int c) override { inner_.set_focus(d, c); }
  void set_checked(winenv::window_handle d, int c, bool v) override { inner_.set_checked(d, c, v); }
  bool checked(winenv::window_handle d, int c) override { return inner_.checked(d, c); }
  void add_column(winenv::window_handle d, int c, std::string_view t, int w) override { inner_.add_column(d, c, t, w); }
  void clear_rows(winenv::window_handle d, int c) override { inner_.clear_rows(d, c); }
  void add_row(winenv::window_handle d, int c, const std::vector<std::string>& r) override { inner_.add_row(d, c, r); }
  std::vector<int> selected_rows(winenv::window_handle d, int c) override { return inner_.selected_rows(d, c); }
  void select_row(winenv::window_handle d, int c, int r, bool s) override { inner_.select_row(d, c, r, s); }
  void set_progress_range(winenv::window_handle d, int c, int l, int h) override {
    inner_.set_progress_range(d, c, l, h);
  }
  void set_progress_position(winenv::window_handle d, int c, int p) override { inner_.set_progress_position(d, c, p); }
  void set_progress_step(winenv::window_handle d, int c, int s) override { inner_.set_progress_step(d, c, s); }
  void step_progress(winenv::window_handle d, int c) override { inner_.step_progress(d, c); }

 private:
  winenv::UserInterface& inner_;
};

// The system's file operations; the first one on bin\fastpath.dll while
// the rows are applied takes the picture first.
class Camera final : public FileOperations {
 public:
  // The dialog handle is a reference to the caller's variable because the camera is built before
  // the dialog exists; look() then sees the handle assigned later.
  Camera(winenv::QtUserInterface& ui, winenv::window_handle& dialog) : ui_(ui), dialog_(dialog) {}
  QImage picture;
  const PatchRun* run = nullptr;  // whose phase tells when the files are being restored

  // Each operation hands look() the path it acts on and then runs on the system's operations that
  // look() returns. Calls with two paths pass the target, so reading from the DLL into a file of
  // another name does not trigger the picture, while writing over it does.
  std::uint32_t attributes(std::string_view p) override { return look(p).attributes(p); }
  bool set_attributes(std::string_view p, std::uint32_t a) override { return look(p).set_attributes(p, a); }
  bool times(std::string_view p, winenv::file_times& t) override { return look(p).times(p, t); }
  bool set_times(std::string_view p, winenv::file_time a, winenv::file_time w) override {
    return look(p).set_times(p, a, w);
  }
  bool copy(std::string_view s, std::string_view t, bool f) override { return look(t).copy(s, t, f); }
  bool copy_security(std::string_view s, std::string_view t) override { return look(t).copy_security(s, t); }
  bool delete_file(std::string_view p) override { return look(p).delete_file(p); }
  bool rename(std::string_view s, std::string_view t) override { return look(t).rename(s, t); }
  bool create_directory(std::string_view p) override { return look(p).create_directory(p); }
  bool remove_directory(std::string_view p) override { return look(p).remove_directory(p); }
  bool delete_tree(std::string_view p) override { return look(p).delete_tree(p); }
  bool open_for_write(std::string_view p) override { return look(p).open_for_write(p); }
  std::uint32_t temp_file(std::string_view f, std::string_view p, std::string& n) override {
    return look(f).temp_file(f, p, n);
  }
  bool schedule_restart_move(std::string_view s, std::string_view t) override {
    return look(t).schedule_restart_move(s, t);
  }

 private:
  // All the tests must hold: no picture yet, the engine attached, the engine in its uninstalling
  // phase, and the name somewhere in the path. The match is a case-sensitive substring, so
  // "bin\fastpath.dll" and "fastpath.dll.bak" both count. The picture is taken before the
  // operation is passed on, so the dialog is caught with this step still to come.
  FileOperations& look(std::string_view path) {
    if (picture.isNull() && run != nullptr && run->phase() == phase_uninstalling &&
        path.find("fastpath.dll") != std::string_view::npos) {
      // Handling one round of messages can queue further ones, such as repaints, so several rounds
      // run before the grab. If the dialog has no window, the picture stays null and the next
      // matching operation tries again.
      for (int round = 0; round < 5; ++round) ui_.pump_messages();
      if (QWidget* window = ui_.window_of(dialog_)) picture = window_picture(*window);
    }
    return system_file_operations();
  }
  winenv::QtUserInterface& ui_;
  winenv::window_handle& dialog_;
};

// Writes one string value below the local machine root. The key is created when missing and opened
// when it is there, so repeated calls for one subkey put their values side by side.
void set_value(const char* subkey, const char* name, const std::string& text) {
  winenv::RegistryKey key;
  winenv::reg_create_key(winenv::RegistryKey::root(winenv::hive::local_machine), subkey, winenv::key_all_access, key);
  const auto data = winenv::registry_string_data(text);
  winenv::reg_set_value(key, name, winenv::reg_sz, data.data(), data.size());
}

// The sample's registry values (rvputil/sample/registry.reg).
void install_registry() {
  // This has to run after WINENV_ROOT points at the private machine folder, or the values would go
  // to the registry of another root.
  set_value("SOFTWARE\\VELMORA\\AppServer", "CurrentVersion", "0102");
  const char* history = "SOFTWARE\\VELMORA\\AppServer\\History";
  set_value(history, "Patch1", "+0100 2007/04/01");
  set_value(history, "Patch2", "+0101 2007/05/24");
  set_value(history, "Patch3", "+0102 2007/06/01");
  winenv::RegistryKey key;
  winenv::reg_create_key(winenv::RegistryKey::root(winenv::hive::local_machine), history, winenv::key_all_access, key);
  // The count is a dword, so it cannot go through set_value, which writes strings. It must agree
  // with the Patch1 to Patch3 values above.
  const auto count = winenv::registry_dword_data(3);
  winenv::reg_set_value(key, "PatchCount", winenv::reg_dword, count.data(), count.size());
}

// Drives one uninstall on the installation in program_dir. The directory must end with a
// backslash, since the file name is appended as it is. Unreadable settings give a null image
// before a dialog is opened.
QImage uninstall_newest(winenv::QtUserInterface& ui, const std::string& program_dir) {
  Settings settings;
  if (!read_settings(program_dir + "UNPATCH.INI", settings)) return {};
  VersionList versions;
  const int count = read_version_list(program_dir + "UNPATCH.INI", versions.keys);
  // The sanitized keys are kept in the same order as the keys, so one index names the same version
  // in both lists.
  for (const std::string& key : versions.keys) versions.sanitized_keys.push_back(sanitize_version_key(key));
  winenv::window_handle dialog = winenv::no_window;
  // The order of these objects matters. The camera refers to the dialog variable and the engine to
  // the camera, so each is declared before its user and destroyed after it. The engine's address
  // can be given to the camera only once the engine exists; until then look() just passes
  // operations on.
  Camera camera(ui, dialog);
  PatchRun engine(camera);
  camera.run = &engine;
  // The dialog is made through the installed interface, which is the Unattended wrapper around
  // `ui`. The handle therefore belongs to `ui`, and the camera can find its window there. The
  // procedure is empty because the dialog only has to show progress; the run gets the handle and
  // nobody presses a button.
  dialog = winenv::user_interface().create_dialog(winenv::pick_dialog(dialog_resource_of(dialog_progress)),
                                                  winenv::no_window, [](winenv::window_handle, auto&) {});
  UninstallRun run(engine, settings, program_dir, dialog);
  // Versions are indexed from zero with the newest last: with two in the list, count is 2 and
  // index 1 is uninstalled.
  unpatch_function(run, versions, count - 1);
  winenv::user_interface().destroy_dialog(dialog);
  return camera.picture;
}

}  // namespace

QImage picture_of_a_real_uninstall(winenv::QtUserInterface& ui) {
  // mkdtemp writes the final name over the X characters, so it needs a writable array rather than
  // a string literal. When it fails, the function leaves before the environment or the interface
  // has been touched.
  char top_template[] = "/tmp/rvputil-screenshot-XXXXXX";
  if (::mkdtemp(top_template) == nullptr) return {};
  const std::string top = top_template;
  // A recursive copy creates its target directory but not the parents of it, so root must exist
  // before drive_c is copied into it.
  fs::create_directories(top + "/root");
  fs::create_directories(top + "/tmp");
  fs::copy(RVPUTIL_SAMPLE_DIR, top + "/patch", fs::copy_options::recursive);
  fs::copy(RVPUTIL_SAMPLE_DRIVE_C, top + "/root/drive_c", fs::copy_options::recursive);
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  // The optional keeps an unset variable apart from one set to an empty string, so that the right
  // one of the two is put back.
  const char* old_root = std::getenv("WINENV_ROOT");
  const std::optional<std::string> saved_root = old_root ? std::optional<std::string>(old_root) : std::nullopt;
  ::setenv("WINENV_ROOT", (top + "/root").c_str(), 1);
  ::setenv("TMP", (top + "/tmp").c_str(), 1);
  install_registry();
  // The uninstall code reaches its interface through the installed global one, so the wrapper has
  // to be in place before uninstall_newest creates the dialog.
  winenv::set_user_interface(std::make_unique<Unattended>(ui));
  const QImage picture = uninstall_newest(ui, winenv::to_windows_path(top + "/patch") + "\\");
  // The wrapper refers to the caller's `ui`, so it is taken out again before control goes back to
  // the caller.
  winenv::set_user_interface(nullptr);
  if (saved_root)
    ::setenv("WINENV_ROOT", saved_root->c_str(), 1);
  else
    ::unsetenv("WINENV_ROOT");
  ::unsetenv("TMP");
  // The uninstall changes the copy, so it is thrown away and the next call starts from a fresh
  // one. The picture is held in memory and does not need the folder.
  fs::remove_all(top);
  return picture;
}

}  // namespace rvputil

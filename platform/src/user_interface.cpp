// The process's user interface and the language choice of dialog templates.
#include "winenv/user_interface.h"

#include <mutex>

#include "winenv/scripted_user_interface.h"

namespace winenv {
namespace {

std::unique_ptr<UserInterface>& installed() {
  static std::unique_ptr<UserInterface> ui;
  return ui;
}

std::mutex& installed_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

const dialog_template& pick_dialog(const dialog_resource& resource) {
  if (user_interface_language() == language_japanese && resource.japanese != nullptr) return *resource.japanese;
  return *resource.english;
}

UserInterface& user_interface() {
  const std::lock_guard guard(installed_lock());
  auto& ui = installed();
  if (!ui) ui = ScriptedUserInterface::from_environment();
  return *ui;
}

void set_user_interface(std::unique_ptr<UserInterface> ui) {
  const std::lock_guard guard(installed_lock());
  installed() = std::move(ui);
}

}  // namespace winenv

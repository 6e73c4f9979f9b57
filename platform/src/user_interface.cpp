// The process's user interface and the language choice of dialog templates.
#include "winenv/user_interface.h"

#include <map>
#include <mutex>

#include "winenv/code_page.h"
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

// Templates are written in UTF-8, as string tables are, while a program
// sees every text in the active code page: in 932 it gets a converted copy,
// made once per template and kept for the process.
const dialog_template& pick_dialog(const dialog_resource& resource) {
  const dialog_template& chosen = user_interface_language() == language_japanese && resource.japanese != nullptr
                                      ? *resource.japanese
                                      : *resource.english;
  if (active_code_page() != code_page_japanese) return chosen;
  static std::mutex lock;
  static std::map<const dialog_template*, std::unique_ptr<dialog_template>> converted;
  const std::lock_guard guard(lock);
  auto& copy = converted[&chosen];
  if (!copy) {
    copy = std::make_unique<dialog_template>(chosen);
    const auto convert = [](std::string& text) { text = text_from_utf8(text).value_or(text); };
    convert(copy->caption);
    convert(copy->font);
    for (auto& control : copy->controls) convert(control.text);
  }
  return *copy;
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

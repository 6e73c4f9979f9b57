// Dialog templates for tests, written as a chain that reads like the
// dialog: its id, caption and size, then each control with its place in
// dialog units. The tests of the windowed interface (offscreen and on Xvfb)
// and of the programs that drive a progress dialog build theirs this way
// instead of filling a dialog_template field by field.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "winenv/user_interface.h"

namespace winenv::testing {

class DialogBuilder {
 public:
  DialogBuilder(int id, std::string caption, int width, int height) {
    dialog_.id = id;
    dialog_.caption = std::move(caption);
    dialog_.width = width;
    dialog_.height = height;
  }

  DialogBuilder& control(int id, control_kind kind, std::string text, int x, int y, int width, int height,
                         std::uint32_t style = style_none) {
    dialog_.controls.push_back({id, kind, std::move(text), x, y, width, height, style});
    return *this;
  }
  // An empty label (a text the program sets) and a progress bar.
  DialogBuilder& label(int id, int x, int y, int width, int height) {
    return control(id, control_kind::label, "", x, y, width, height);
  }
  DialogBuilder& progress_bar(int id, int x, int y, int width, int height) {
    return control(id, control_kind::progress_bar, "", x, y, width, height);
  }
  // OK (the default button) and Cancel, 43 by 14 units each, on one line.
  DialogBuilder& ok_cancel(int ok_x, int cancel_x, int y) {
    control(id_ok, control_kind::push_button, "OK", ok_x, y, 43, 14, style_default_button);
    return control(id_cancel, control_kind::push_button, "Cancel", cancel_x, y, 43, 14);
  }
  // No close box, as the progress dialogs have.
  DialogBuilder& without_system_menu() {
    dialog_.system_menu = false;
    return *this;
  }

  dialog_template build() const { return dialog_; }

 private:
  dialog_template dialog_;
};

}  // namespace winenv::testing

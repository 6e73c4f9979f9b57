// Message boxes: the buttons and icon of a message box style.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace winenv::qt {

// Shows the box until it is answered and returns the button (id_ok, ...).
// The first button is the default; Esc answers Cancel or No where the box
// offers one, OK where OK is all it offers.
int run_message_box(QWidget* owner, const QString& text, const QString& caption, std::uint32_t style);

}  // namespace winenv::qt

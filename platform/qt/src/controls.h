// The widgets of a template's controls: made, read and changed by kind.
#pragma once

#include <QString>
#include <QWidget>

#include "winenv/user_interface.h"

namespace winenv::qt {

// Makes the widget of a control as a child of the dialog window; the caller
// places it.
QWidget* make_control(const control_template& control, QWidget& dialog);

// The text of a control (labels, buttons, group boxes, edits).
void set_control_text(QWidget& widget, control_kind kind, const QString& text);
QString control_text(const QWidget& widget, control_kind kind);

// Whether the widget can get the keyboard focus now.
bool takes_focus(const QWidget& widget);

}  // namespace winenv::qt

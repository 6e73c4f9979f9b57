// Dialog windows: keys and the close box become commands.
#include "dialog_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace winenv::qt {

DialogWindow::DialogWindow(QWidget* owner, bool system_menu) : QDialog(owner), system_menu_(system_menu) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (system_menu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && event->key() == Qt::Key_Escape) {
    if (on_key) on_key(key::escape);
    event->accept();
    return;
  }
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (on_key) on_key(key::enter);
    event->accept();
    return;
  }
  // Not QDialog's: it would close the window itself.
  QWidget::keyPressEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // Without a system menu there is no close command at all.
  event->ignore();
  if (system_menu_ && on_key) on_key(key::escape);
}

void DialogWindow::reject() {
  if (on_key) on_key(key::escape);
}

void centre_on_screen(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace winenv::qt

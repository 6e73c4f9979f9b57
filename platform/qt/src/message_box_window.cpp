// Message boxes on QMessageBox, with plain text (a path is never markup).
#include "message_box_window.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

#include "dialog_window.h"
#include "winenv/user_interface.h"

namespace winenv::qt {
namespace {

QMessageBox::Icon icon_of(std::uint32_t style) {
  switch (style & 0xF0) {
    case mb_iconerror:
      return QMessageBox::Critical;
    case mb_iconquestion:
      return QMessageBox::Question;
    case mb_iconwarning:
      return QMessageBox::Warning;
    case mb_iconinformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

struct button_set {
  QMessageBox::StandardButton first, second;  // second: NoButton for a single button
  int first_id, second_id;
};

button_set buttons_of(std::uint32_t style) {
  switch (style & 0xF) {
    case mb_okcancel:
      return {QMessageBox::Ok, QMessageBox::Cancel, id_ok, id_cancel};
    case mb_yesno:
      return {QMessageBox::Yes, QMessageBox::No, id_yes, id_no};
    default:
      return {QMessageBox::Ok, QMessageBox::NoButton, id_ok, id_ok};
  }
}

}  // namespace

int run_message_box(QWidget* owner, const QString& text, const QString& caption, std::uint32_t style) {
  const button_set set = buttons_of(style);
  QMessageBox box(icon_of(style), caption, text, QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  // Modal to its owner only; a box without owner holds nothing else back.
  box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
  QPushButton* first = box.addButton(set.first);
  QPushButton* second = set.second != QMessageBox::NoButton ? box.addButton(set.second) : nullptr;
  box.setDefaultButton(first);
  box.setEscapeButton(second != nullptr ? second : first);
  box.adjustSize();
  centre_on_screen(box);
  // Its own loop rather than exec(), which would make the box modal to the whole application.
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec(QEventLoop::DialogExec);
  return box.clickedButton() == first ? set.first_id : set.second_id;
}

}  // namespace winenv::qt

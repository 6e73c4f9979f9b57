// Controls as Qt widgets. Every control is a direct child of the dialog
// window, as on Windows, so radio buttons are exclusive across the dialog and
// a group box is only a frame drawn under the controls that follow it.
#include "controls.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTreeWidget>

#include "qt_text.h"

namespace winenv::qt {
namespace {

// A radio button answers a click anywhere in its rectangle, as on Windows,
// not only on its circle and text.
class RadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }
};

// Read-only edits have the dialog's face as background, as on Windows.
void grey_background(QWidget& widget) {
  // Edits paint their background with the Base role and the dialog its face with Window, so the
  // Window brush is put into Base. The brush is copied once; a later palette change on the dialog
  // is not picked up here.
  QPalette palette = widget.palette();
  palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
  widget.setPalette(palette);
}

// Returns one of two unrelated widget classes for the same kind: QLineEdit, or QPlainTextEdit with
// style_multi_line. set_control_text and control_text tell them apart by qobject_cast, so a third
// class here needs a branch in both.
QWidget* make_edit(const control_template& control, QWidget& dialog) {
  const bool bordered = (control.style & style_no_border) == 0;
  if ((control.style & style_multi_line) == 0) {
    auto* edit = new QLineEdit(&dialog);
    edit->setReadOnly(true);
    edit->setFrame(bordered);
    grey_background(*edit);
    return edit;
  }
  auto* edit = new QPlainTextEdit(&dialog);
  edit->setReadOnly(true);
  // Comes after setReadOnly, which sets the interaction flags itself and would overwrite these.
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Lines wrap at the widget's width, so there is nothing to scroll to sideways.
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy((control.style & style_vertical_scroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                                : Qt::ScrollBarAlwaysOff);
  // style_no_border wins over style_static_edge: with both set (0x18) the edit has no frame. With
  // neither, the frame Qt gives the widget stays.
  if (!bordered) {
    edit->setFrameShape(QFrame::NoFrame);
  } else if ((control.style & style_static_edge) != 0) {
    edit->setFrameShape(QFrame::Panel);
    edit->setFrameShadow(QFrame::Sunken);
  }
  edit->document()->setDocumentMargin(2);
  grey_background(*edit);
  return edit;
}

QWidget* make_list_view(const control_template& control, QWidget& dialog) {
  auto* list = new QTreeWidget(&dialog);
  // A new QTreeWidget already has one column; starting from zero keeps it from standing before the
  // columns added later.
  list->setColumnCount(0);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  // Lets the view measure one row for all of them, which holds only while every row has the same
  // height.
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Affects the focus mark only; whole rows are selected with or without the style, because of
  // SelectRows above.
  list->setAllColumnsShowFocus((control.style & style_full_row_select) != 0);
  list->header()->setStretchLastSection(false);
  list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->header()->setSectionsMovable(false);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return list;
}

}  // namespace

// The dialog becomes the Qt parent and deletes the widget, so the returned pointer does not own
// it. The template's position and size are not applied here. Widgets created later lie above
// earlier ones, so the template's order matters.
QWidget* make_control(const control_template& control, QWidget& dialog) {
  const QString text = from_code_page(control.text);
  // Each kind must set this in the switch, since it is dereferenced right after; a new
  // control_kind needs its own case.
  QWidget* widget = nullptr;
  switch (control.kind) {
    case control_kind::label: {
      auto* label = new QLabel(&dialog);
      // Without this QLabel guesses the format, and a text that looks like HTML would be rendered
      // as markup.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
      break;
    }
    case control_kind::group_box:
      widget = new QGroupBox(&dialog);
      break;
    case control_kind::edit:
      widget = make_edit(control, dialog);
      break;
    case control_kind::push_button: {
      auto* button = new QPushButton(&dialog);
      // Push buttons in a QDialog are auto-default unless told otherwise; with that off, only the
      // template's style marks the default button.
      button->setAutoDefault(false);
      button->setDefault((control.style & style_default_button) != 0);
      widget = button;
      break;
    }
    case control_kind::radio_button:
      widget = new RadioButton(&dialog);
      break;
    case control_kind::list_box: {
      auto* list = new QListWidget(&dialog);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      widget = list;
      break;
    }
    case control_kind::list_view:
      widget = make_list_view(control, dialog);
      break;
    case control_kind::progress_bar: {
      auto* bar = new QProgressBar(&dialog);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      // A new QProgressBar is in its reset state with value -1; this makes stepping start from 0.
      bar->setValue(0);
      widget = bar;
      break;
    }
  }
  set_control_text(*widget, control.kind, text);
  // An explicit hide survives the showing of the dialog, which brings up only children that were
  // not hidden this way.
  if ((control.style & style_hidden) != 0) widget->setVisible(false);
  return widget;
}

// The casts are unchecked, so kind must be the one the widget was made with. Lists and progress
// bars have no text and are left unchanged.
void set_control_text(QWidget& widget, control_kind kind, const QString& text) {
  switch (kind) {
    case control_kind::label:
      static_cast<QLabel&>(widget).setText(shown_lines(text));
      break;
    case control_kind::group_box:
      static_cast<QGroupBox&>(widget).setTitle(text);
      break;
    case control_kind::push_button:
    case control_kind::radio_button:
      static_cast<QAbstractButton&>(widget).setText(text);
      break;
    case control_kind::edit:
      if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        line->setText(text);
        // setText leaves the cursor at the end, which would scroll a long text to its tail.
        line->setCursorPosition(0);
      } else {
        static_cast<QPlainTextEdit&>(widget).setPlainText(shown_lines(text));
      }
      break;
    default:
      break;
  }
}

// Undoes the line conversion of set_control_text: labels and multi-line edits go through
// windows_lines, the other kinds come back as stored. Lists and progress bars give an empty
// string.
QString control_text(const QWidget& widget, control_kind kind) {
  switch (kind) {
    case control_kind::label:
      return windows_lines(static_cast<const QLabel&>(widget).text());
    case control_kind::group_box:
      return static_cast<const QGroupBox&>(widget).title();
    case control_kind::push_button:
    case control_kind::radio_button:
      return static_cast<const QAbstractButton&>(widget).text();
    case control_kind::edit:
      if (const auto* line = qobject_cast<const QLineEdit*>(&widget)) return line->text();
      return windows_lines(static_cast<const QPlainTextEdit&>(widget).toPlainText());
    default:
      return {};
  }
}

bool takes_focus(const QWidget& widget) {
  // Labels, group boxes and progress bars drop out by Qt's default NoFocus policy. isHidden looks
  // at the widget's own state, whereas isVisible would also be false while the dialog itself is
  // not shown.
  return widget.focusPolicy() != Qt::NoFocus && widget.isEnabled() && !widget.isHidden();
}

}  // namespace winenv::qt

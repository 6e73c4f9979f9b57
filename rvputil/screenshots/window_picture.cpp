// The caption bar and frame are drawn by the widget style, as a window
// inside a workspace is drawn, so the picture matches the dialog's style.
#include "window_picture.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>

namespace rvputil {

QImage window_picture(QWidget& window) {
  const QImage client = window.grab().toImage();
  QStyle* style = window.style();
  QStyleOptionTitleBar bar;
  bar.initFrom(&window);
  bar.text = window.windowTitle();
  bar.titleBarState = Qt::WindowActive;
  bar.state |= QStyle::State_Active;
  bar.titleBarFlags = window.windowFlags();
  // A dialog's caption bar holds its title and, with a system menu, the
  // close box; no application icon.
  bar.subControls = QStyle::SC_TitleBarLabel;
  if ((window.windowFlags() & Qt::WindowCloseButtonHint) != 0) bar.subControls |= QStyle::SC_TitleBarCloseButton;
  bar.palette = QApplication::palette();
  const int border = std::max(1, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window));
  const int caption = style->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window);
  const QSize size(client.width() + 2 * border, client.height() + caption + 2 * border);

  QImage picture(size * client.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(client.devicePixelRatio());
  picture.fill(QApplication::palette().color(QPalette::Window));
  QPainter painter(&picture);
  QStyleOptionFrame frame;
  frame.initFrom(&window);
  frame.rect = QRect(QPoint(0, 0), size);
  frame.lineWidth = border;
  frame.state |= QStyle::State_Active;
  style->drawPrimitive(QStyle::PE_FrameWindow, &frame, &painter, &window);
  bar.rect = QRect(border, border, client.width(), caption);
  style->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, &window);
  painter.drawImage(QPoint(border, border + caption), client);
  painter.end();
  return picture;
}

}  // namespace rvputil

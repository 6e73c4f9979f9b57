// A picture of a dialog as the screen shows it: its client area inside a
// window frame with the caption bar (the offscreen platform draws none).
#pragma once

#include <QImage>
#include <QWidget>

namespace rvputil {

QImage window_picture(QWidget& window);

}  // namespace rvputil

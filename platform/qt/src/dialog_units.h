// Dialog units: the font-relative measure of dialog templates. A dialog's
// base units are its font's average character width and height in pixels;
// four horizontal dialog units make one average width, eight vertical ones
// one height.
#pragma once

#include <QFont>
#include <QRect>

namespace winenv::qt {

struct dialog_base_units {
  int x = 0;  // pixels per 4 horizontal dialog units
  int y = 0;  // pixels per 8 vertical dialog units
};

// The font's base units as Windows measures them: the width of the 52
// letters A-Z a-z over 26, halved with rounding, and the font's height.
dialog_base_units base_units_of(const QFont& font);

// A rectangle in dialog units in pixels (rounded to the nearest pixel, as
// the system's multiply-divide does).
QRect pixels_from_dialog_units(int x, int y, int width, int height, dialog_base_units units);

// The font a template names at its size; the Windows dialog fonts are
// mapped to families this host has (scripts/deps.sh installs them).
QFont dialog_font(const char* family, int points);

}  // namespace winenv::qt

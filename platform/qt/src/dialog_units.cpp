// Dialog units from the dialog font, and the font families behind them.
#include "dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace winenv::qt {
namespace {

// Multiply and divide, rounding half away from zero.
int scaled(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

dialog_base_units base_units_of(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return dialog_base_units{(letters / 26 + 1) / 2, metrics.height()};
}

QRect pixels_from_dialog_units(int x, int y, int width, int height, dialog_base_units units) {
  return QRect(scaled(x, units.x, 4), scaled(y, units.y, 8), scaled(width, units.x, 4), scaled(height, units.y, 8));
}

namespace {

// The Windows dialog fonts and the host's families that stand in for them.
// The western stand-ins are set a pixel larger than the points give: the
// bitmap font MS Sans Serif is 13 pixels high at 8 points, and outline fonts
// at 11 pixels run a line of text wider, against their average character
// width, than the templates leave room for.
struct stand_in {
  const char* windows_family;
  bool japanese;
};
constexpr stand_in stand_ins[] = {
    {"MS Sans Serif", false}, {"MS Shell Dlg", false}, {"MS Shell Dlg 2", false}, {"Microsoft Sans Serif", false},
    {"Tahoma", false},        {"MS UI Gothic", true},  {"MS Gothic", true},       {"MS PGothic", true},
    {"Meiryo", true},         {"Meiryo UI", true},     {"Yu Gothic UI", true},
};

}  // namespace

QFont dialog_font(const char* family, int points) {
  // Points as a 96-dpi screen has them, whatever the platform reports, so a
  // dialog has the same pixel size on every display and in every screenshot.
  int pixels = scaled(points > 0 ? points : 8, 96, 72);
  QFont font;
  font.setFamilies({QString::fromUtf8(family)});
  for (const auto& s : stand_ins) {
    if (QString::fromUtf8(family).compare(QString::fromUtf8(s.windows_family), Qt::CaseInsensitive) != 0) continue;
    if (s.japanese) {
      font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    } else {
      font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
      ++pixels;
    }
  }
  font.setPixelSize(pixels);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace winenv::qt

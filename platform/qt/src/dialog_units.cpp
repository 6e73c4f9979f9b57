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

QFont dialog_font(const char* family, int points) {
  QFont font(QString::fromUtf8(family));
  // Points as a 96-dpi screen has them, whatever the platform reports, so a
  // dialog has the same pixel size on every display and in every screenshot.
  font.setPixelSize(scaled(points > 0 ? points : 8, 96, 72));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void install_font_substitutes() {
  const QStringList western{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
  for (const char* family : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "Tahoma"})
    QFont::insertSubstitutions(QString::fromUtf8(family), western);
  const QStringList japanese{QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                             QStringLiteral("Noto Sans CJK JP")};
  for (const char* family : {"MS UI Gothic", "MS Gothic", "MS PGothic", "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
                             "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "Meiryo", "Meiryo UI",
                             "Yu Gothic UI"})
    QFont::insertSubstitutions(QString::fromUtf8(family), japanese);
}

}  // namespace winenv::qt

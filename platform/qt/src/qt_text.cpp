// Code page texts and Qt strings: Shift_JIS through iconv, the rest UTF-8.
#include "qt_text.h"

#include <iconv.h>

#include <cerrno>

#include <QStringDecoder>

#include "winenv/code_page.h"

namespace winenv::qt {
namespace {

// Converts text between the program's bytes and QString, asking active_code_page() on each call.
// In the Japanese code page the bytes pass through UTF-8 on the way in and on the way out;
// otherwise they are handled as UTF-8 directly. What cannot be converted is replaced or read
// another way, not reported. The line-end functions are separate, and callers apply them
// themselves.
std::string shift_jis_to_utf8(std::string_view text) {
  iconv_t converter = ::iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  char* in_next = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buffer[1024];
  while (in_left > 0) {
    char* out_next = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = ::iconv(converter, &in_next, &in_left, &out_next, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_next - buffer));
    // E2BIG only means the buffer is full: its bytes are already appended and the next round goes
    // on from in_next. Other errors must step over a byte, or the loop would not end.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte that is no character: show it as the replacement character.
      out += "\xEF\xBF\xBD";
      ++in_next;
      --in_left;
    }
  }
  ::iconv_close(converter);
  return out;
}

}  // namespace

QString from_utf8(std::string_view text) {
  QStringDecoder decoder(QStringConverter::Utf8);
  QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  // Asked after the conversion to QString, which does the decoding. One bad sequence turns the
  // whole text to Latin-1.
  if (decoder.hasError()) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return decoded;
}

QString from_code_page(std::string_view text) {
  if (active_code_page() == code_page_japanese) return QString::fromStdString(shift_jis_to_utf8(text));
  return from_utf8(text);
}

std::string to_code_page(const QString& text) {
  const std::string utf8 = text.toStdString();
  if (active_code_page() != code_page_japanese) return utf8;
  if (auto converted = text_from_utf8(utf8)) return std::move(*converted);
  // The text as a whole did not convert, so each QChar is tried alone and one failure does not
  // cost the rest.
  std::string out;
  for (const QChar c : text) {
    const std::string one = QString(c).toStdString();
    auto converted = text_from_utf8(one);
    out += converted ? *converted : std::string("?");
  }
  return out;
}

QString shown_lines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QString windows_lines(const QString& text) {
  QString out = text;
  // Folding first keeps an existing pair from growing a second \r: "a\r\nb\nc" becomes "a\nb\nc",
  // then "a\r\nb\r\nc".
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return out;
}

}  // namespace winenv::qt

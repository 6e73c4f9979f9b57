// Texts between the program's bytes and Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace winenv::qt {

// A text in the active code page (Shift_JIS in 932; otherwise UTF-8, read
// as Latin-1 where it is no valid UTF-8, so no byte is lost from view).
QString from_code_page(std::string_view text);
// A string in the active code page (characters 932 lacks become '?').
std::string to_code_page(const QString& text);
// A UTF-8 text (read as Latin-1 where it is no valid UTF-8).
QString from_utf8(std::string_view text);

// Line ends as a control shows them, and back as a program reads them.
QString shown_lines(QString text);
QString windows_lines(const QString& text);

}  // namespace winenv::qt

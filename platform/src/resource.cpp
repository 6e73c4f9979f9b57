// Resources by id: the language from the locale variables, the text from the
// program's table of that language.
#include "winenv/resource.h"

#include <algorithm>
#include <cstdlib>

#include "winenv/code_page.h"
#include "winenv/error.h"

namespace winenv {

std::uint16_t user_interface_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("ja") ? language_japanese : language_english;
  }
  return language_english;
}

std::string load_string(const string_table& table, std::uint32_t id) {
  const auto& texts = user_interface_language() == language_japanese ? table.japanese : table.english;
  const auto found = std::find_if(texts.begin(), texts.end(), [id](const string_resource& r) { return r.id == id; });
  if (found == texts.end()) {
    set_last_error(error_resource_name_not_found);
    return {};
  }
  auto text = text_from_utf8(found->text);
  return text ? std::move(*text) : std::string();
}

}  // namespace winenv

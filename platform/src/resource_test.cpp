/*
 * Checks how the locale variables choose the language and how load_string then picks a text by id,
 * with each change of environment made through a scoped object.
 */
#include "winenv/resource.h"

#include <gtest/gtest.h>

#include "../testing/scoped_environment.h"
#include "winenv/error.h"

namespace winenv {
namespace {

using testing::ScopedEnvironment;

TEST(ResourceTest, TheLocaleVariablesChooseTheLanguageInTheirOrder) {
  struct row {
    std::optional<std::string> all, messages, lang;
    std::uint16_t language;
  };
  const std::optional<std::string> unset;
  // An empty variable is passed over like an unset one, but "C" counts as set and hides the
  // Japanese ones after it. "jp_JP" does not begin with "ja", so it gives English.
  for (const row& r :
       {row{unset, unset, unset, language_english}, row{unset, unset, "ja_JP.UTF-8", language_japanese},
        row{unset, "ja_JP", "en_US.UTF-8", language_japanese}, row{"C", "ja_JP", "ja_JP", language_english},
        row{"", "", "ja", language_japanese}, row{unset, unset, "jp_JP", language_english}}) {
    ScopedEnvironment env;
    env.set("LC_ALL", r.all);
    env.set("LC_MESSAGES", r.messages);
    env.set("LANG", r.lang);
    EXPECT_EQ(user_interface_language(), r.language)
        << r.all.value_or("-") << " " << r.messages.value_or("-") << " " << r.lang.value_or("-");
  }
}

TEST(ResourceTest, StringsComeByIdInTheLanguageAndCodePage) {
  static constexpr string_resource english[] = {{1, "Error"}, {7, "Table"}};
  static constexpr string_resource japanese[] = {{1, "エラー"}, {7, "表"}};
  const string_table table{english, japanese};
  ScopedEnvironment env;
  env.set("LC_ALL", "en_US.UTF-8");
  EXPECT_EQ(load_string(table, 7), "Table");
  EXPECT_EQ(load_string(table, 3), "");
  EXPECT_EQ(last_error(), error_resource_name_not_found);
  env.set("LC_ALL", "ja_JP.UTF-8");
  EXPECT_EQ(load_string(table, 1), "エラー");
  // In code page 932 this character is two bytes, the second equal to an ASCII backslash. The
  // language stays Japanese; only the encoding changes.
  env.set("WINENV_CODEPAGE", "932");
  EXPECT_EQ(load_string(table, 7), "\x95\x5C");
}

}  // namespace
}  // namespace winenv

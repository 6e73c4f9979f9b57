/*
 * Keeps the English and Japanese string tables in step with each other and with the list of ids.
 * The first test compares the tables directly, entry by entry; the second goes through load_text
 * and switches language and code page by environment variables.
 */
#include "string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "scoped_environment.h"

namespace rvputil {
namespace {

// The printf conversions of a text, in order.
std::string placeholders(std::string_view text) {
  // Flags, width and precision are part of the match, so "%02d" against "%d" counts as a
  // difference. "(%s) %d" gives "%s%d".
  static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
  std::string out;
  // The regex iterators point into this string, so it must outlive the loop.
  const std::string copy(text);
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), conversion); it != std::sregex_iterator(); ++it)
    out += it->str();
  return out;
}

TEST(StringTableTest, EveryIdUsedIsInBothTablesWithTheSamePlaceholders) {
  const auto& table = string_table();
  EXPECT_EQ(table.english.size(), all_string_ids().size());
  EXPECT_EQ(table.japanese.size(), all_string_ids().size());
  for (const string_id id : all_string_ids()) {
    const auto find = [id](std::span<const winenv::string_resource> texts) {
      return std::find_if(texts.begin(), texts.end(), [id](const auto& r) { return r.id == id; });
    };
    const auto english = find(table.english);
    const auto japanese = find(table.japanese);
    // Asserted, not just expected, because the iterators are dereferenced below.
    ASSERT_NE(english, table.english.end()) << id;
    ASSERT_NE(japanese, table.japanese.end()) << id;
    // Both languages are formatted with the same arguments, so a different order or type would
    // make printf misread them.
    EXPECT_EQ(placeholders(english->text), placeholders(japanese->text)) << id;
  }
}

TEST(StringTableTest, TheLocaleChoosesTheTableAndEveryJapaneseTextHasAFormIn932) {
  winenv::testing::ScopedEnvironment env;
  // These two outrank LANG, so they are removed to let it decide.
  env.set("LC_ALL", std::nullopt);
  env.set("LC_MESSAGES", std::nullopt);
  env.set("LANG", "en_US.UTF-8");
  EXPECT_EQ(load_text(text_error), "Error");
  // 3 is a gap in the enum, and an id without an entry gives an empty text.
  EXPECT_EQ(load_text(static_cast<string_id>(3)), "");
  env.set("LANG", "ja_JP.UTF-8");
  EXPECT_EQ(load_text(text_error), "エラー");
  env.set("WINENV_CODEPAGE", "932");
  for (const string_id id : all_string_ids()) EXPECT_FALSE(load_text(id).empty()) << id;
}

}  // namespace
}  // namespace rvputil

/*
 * Checks how an environment variable picks the code page and how lead bytes, character lengths and
 * conversion from UTF-8 follow it. The functions read the variable when called, so a test can
 * switch pages halfway and see the new behaviour at once.
 */
#include "winenv/code_page.h"

#include <gtest/gtest.h>

#include "../testing/scoped_environment.h"

namespace winenv {
namespace {

using testing::ScopedEnvironment;

TEST(CodePageTest, TheVariableChoosesTheCodePageAndItsLeadBytes) {
  struct row {
    std::optional<std::string> variable;
    std::uint32_t code_page;
  };
  for (const row& r : {row{std::nullopt, 1252}, row{"932", 932}, row{"936", 1252}, row{" 932", 1252}}) {
    ScopedEnvironment env;
    env.set("WINENV_CODEPAGE", r.variable);
    EXPECT_EQ(active_code_page(), r.code_page) << r.variable.value_or("(unset)");
    // 0x95 lies between 0x81 and 0x9F, so it leads a pair under 932 and stands alone under 1252.
    EXPECT_EQ(is_dbcs_lead_byte(0x95), r.code_page == 932);
  }
  // The lead-byte ranges of 932, tried at their edges.
  for (const int byte : {0x80, 0x81, 0x9F, 0xA0, 0xDF, 0xE0, 0xFC, 0xFD, 0x5C, 0x41}) {
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    EXPECT_EQ(is_dbcs_lead_byte_ex(932, static_cast<unsigned char>(byte)), lead) << byte;
    EXPECT_FALSE(is_dbcs_lead_byte_ex(1252, static_cast<unsigned char>(byte)));
  }
}

TEST(CodePageTest, CharactersAndConversionFollowTheCodePage) {
  ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  const std::string text = "a\x95\x5C\x83";  // 'a', a character with trail byte '\', a lone lead byte
  EXPECT_EQ(character_length(text, 0), 1u);
  EXPECT_EQ(character_length(text, 1), 2u);
  // 0x83 is in the lead range, but no byte follows it, so its length is 1.
  EXPECT_EQ(character_length(text, 3), 1u);
  EXPECT_EQ(text_from_utf8("\xE8\xA1\xA8"), std::optional<std::string>("\x95\x5C"));  // U+8868
  EXPECT_EQ(text_from_utf8("\xF0\x9F\x98\x80"), std::nullopt);                        // no form in 932
  env.set("WINENV_CODEPAGE", std::nullopt);
  // With the variable unset, the same 0x95 is a whole character.
  EXPECT_EQ(character_length(text, 1), 1u);
  EXPECT_EQ(text_from_utf8("\xE8\xA1\xA8"), std::optional<std::string>("\xE8\xA1\xA8"));
}

}  // namespace
}  // namespace winenv

/*
 * Checks setting, reading and removing environment variables, the error code left by a refusal,
 * and the expansion of names between percent signs.
 */
#include "winenv/environment.h"

#include <gtest/gtest.h>

#include "winenv/error.h"

namespace winenv {
namespace {

TEST(EnvironmentTest, SetGetAndRemove) {
  ASSERT_TRUE(set_environment_variable("WINENV_T_VALUE", "a b"));
  EXPECT_EQ(get_environment_variable("WINENV_T_VALUE"), "a b");
  ASSERT_TRUE(set_environment_variable("WINENV_T_VALUE", std::nullopt));
  EXPECT_FALSE(get_environment_variable("WINENV_T_VALUE"));
  EXPECT_EQ(last_error(), error_envvar_not_found);
  EXPECT_FALSE(set_environment_variable("A=B", "x"));
  EXPECT_EQ(last_error(), error_invalid_parameter);
}

TEST(EnvironmentTest, ExpandsKnownNamesAndKeepsTheRest) {
  set_environment_variable("WINENV_T_HOME", "C:\\app");
  set_environment_variable("WINENV_T_UNSET", std::nullopt);
  // In "50% and %WINENV_T_HOME%" the first two percent signs enclose " and ", which names no
  // variable. That text must stay, and the second sign must still be able to open the real
  // reference.
  const std::pair<const char*, const char*> rows[] = {
      {"%WINENV_T_HOME%\\bin", "C:\\app\\bin"},
      {"%WINENV_T_UNSET%\\bin", "%WINENV_T_UNSET%\\bin"},
      {"100% sure", "100% sure"},
      {"50% and %WINENV_T_HOME%", "50% and C:\\app"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(expand_environment_strings(in), out) << in;
}

}  // namespace
}  // namespace winenv

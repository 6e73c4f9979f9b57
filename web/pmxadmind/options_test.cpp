// pmxadmind's option table: the letters apr_getopt is given and what each
// option does to the command line, in process.
#include "options.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"

namespace web {
namespace {

// Pins the letters, their order and the colons, so a table entry that is added, moved or given an
// argument must be matched here.
TEST(PmxadmindOptionsTest, TheTableGivesTheParserItsLetters) {
  EXPECT_STREQ(option_string(), "C:c:D:d:E:e:f:vVlLtSh?X");
}

// Gives each test a fresh pool and an empty defines array, since the actions write to the core's
// globals. Only the defines array is made, so a test of -C or -c would have to create the array it
// pushes onto.
class PmxadmindOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apr_initialize();
    apr_pool_create(&pool_, nullptr);
    ap_server_config_defines = apr_array_make(pool_, 1, sizeof(const char*));
  }
  void TearDown() override {
    apr_pool_destroy(pool_);
    apr_terminate();
  }
  option_step apply(char letter, const char* argument = nullptr) { return apply_option(context_, letter, argument); }
  // Needs at least one earlier push, because the index is the element count less one.
  const char* last_define() const {
    return APR_ARRAY_IDX(ap_server_config_defines, ap_server_config_defines->nelts - 1, const char*);
  }

  apr_pool_t* pool_ = nullptr;
  command_line options_;
  // Holds a reference to options_, so options_ is declared before it and the tests see each change
  // there directly. Both pools start as null.
  option_context context_{nullptr, nullptr, options_};
};

TEST_F(PmxadmindOptionTest, OptionsSetTheCommandLine) {
  // -S, -X and -D copy their text into this pool, so it must be set before they are applied.
  context_.pcommands = pool_;
  EXPECT_EQ(apply('d', "/srv/root"), option_step::next);
  EXPECT_EQ(apply('f', "conf/test.conf"), option_step::next);
  EXPECT_EQ(apply('E', "logs/startup.log"), option_step::next);
  EXPECT_STREQ(options_.server_root, "/srv/root");
  EXPECT_STREQ(options_.config_file, "conf/test.conf");
  EXPECT_STREQ(options_.error_file, "logs/startup.log");
  // Checked before -S is applied, to show that the test mode comes from -S and not from the
  // options above.
  EXPECT_FALSE(options_.test_mode);
  EXPECT_EQ(apply('S'), option_step::next);
  EXPECT_TRUE(options_.test_mode);
  EXPECT_STREQ(last_define(), "DUMP_VHOSTS");
  EXPECT_EQ(apply('X'), option_step::next);
  EXPECT_STREQ(last_define(), "DEBUG");
  EXPECT_EQ(apply('D', "NAME"), option_step::next);
  EXPECT_STREQ(last_define(), "NAME");
}

TEST_F(PmxadmindOptionTest, UsageErrorsAndAnswers) {
  struct row {
    char letter;
    const char* argument;
    option_step step;
  };
  // The letter k is not in the table, so it is a usage error even with a valid word. The accepted
  // level comes last because the check after the loop reads the global it sets.
  const row rows[] = {
      {'h', nullptr, option_step::usage}, {'?', nullptr, option_step::usage},  {'k', "start", option_step::usage},
      {'e', "loud", option_step::usage},  {'e', "warning", option_step::next},
  };
  for (const row& r : rows)
    EXPECT_EQ(apply(r.letter, r.argument), r.step) << r.letter << ' ' << (r.argument ? r.argument : "");
  EXPECT_EQ(ap_default_loglevel, APLOG_WARNING);
}

TEST(PmxadmindOptionsTest, StartupLevelWords) {
  struct row {
    const char* word;
    int level;
  };
  // The rows cover mixed case, the prefix match ("errors"), an unknown word and the empty word,
  // which matches no prefix.
  const row rows[] = {{"emerg", 0},
                      {"ALERT", 1},
                      {"crit", 2},
                      {"error", APLOG_ERR},
                      {"errors", APLOG_ERR},
                      {"warn", APLOG_WARNING},
                      {"notice", APLOG_NOTICE},
                      {"info", APLOG_INFO},
                      {"Debug", APLOG_DEBUG},
                      {"loud", -1},
                      {"", -1}};
  for (const row& r : rows) EXPECT_EQ(startup_level(r.word), r.level) << r.word;
}

}  // namespace
}  // namespace web

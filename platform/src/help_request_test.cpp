/*
 * Checks which command lines count as a help or version request and what is printed in answer. The
 * first two tests go through request_of, which builds an argv as main would receive it; the last
 * one captures standard output.
 */
#include "winenv/help_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace winenv {
namespace {

// Adds the program name in front and the closing null pointer behind, which argc leaves out:
// {"--help"} becomes three entries with an argc of 2.
help_request request_of(const std::vector<const char*>& arguments, std::initializer_list<std::string_view> taken = {}) {
  std::vector<const char*> argv = {"program"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  return find_help_request(static_cast<int>(argv.size()) - 1, argv.data(), taken);
}

TEST(HelpRequestTest, OnlyALoneHelpOrVersionWordIsARequest) {
  struct row {
    std::vector<const char*> arguments;
    help_request expected;
  };
  const row rows[] = {
      {{"--help"}, help_request::usage},
      {{"-h"}, help_request::usage},
      {{"/?"}, help_request::usage},
      {{"--version"}, help_request::version},
      {{}, help_request::none},
      {{"--help", "x"}, help_request::none},
      {{"server", "--help"}, help_request::none},
      {{"-H"}, help_request::none},
      {{"--helper"}, help_request::none},
      {{"-?"}, help_request::none},
      {{"help"}, help_request::none},
  };
  for (const auto& r : rows) {
    // The row without arguments has no first element to use as a label.
    const std::string label = r.arguments.empty() ? "(none)" : r.arguments[0];
    EXPECT_EQ(request_of(r.arguments), r.expected) << label;
  }
}

TEST(HelpRequestTest, AWordTheProgramGivesAMeaningIsNoRequest) {
  EXPECT_EQ(request_of({"-h"}, {"-h"}), help_request::none);
  // A taken word gives up only itself: with "-h" in use, "--help" still asks for the usage text.
  EXPECT_EQ(request_of({"--help"}, {"-h"}), help_request::usage);
}

TEST(HelpRequestTest, AnswersOnStandardOutput) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(answer_help_request(help_request::usage, "tool", "Usage: tool name\n"), 0);
  EXPECT_EQ(answer_help_request(help_request::version, "tool", "ignored"), 0);
  // Both answers land in one capture, in call order; the text "ignored" must not appear, since a
  // version request leaves the usage unused.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("Usage: tool name\ntool (Velmora suite) ") + suite_version() + "\n");
  EXPECT_STREQ(suite_version(), SUITE_VERSION);
}

}  // namespace
}  // namespace winenv

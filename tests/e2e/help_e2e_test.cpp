// Help and version words given alone, as people try them on every program:
// the usage or the version on standard output, status 0, and nothing done
// (no server started, no server named after the word, no file written).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using harness::run_result;
using harness::Sandbox;

struct program {
  std::string path;         // relative to the prefix
  std::string usage_start;  // the first words of its usage
};

const program programs[] = {
    {"appserver/client/bin/btexecjob", "ZVBT55029-I Usage: btexecjob serverName"},
    {"appserver/client/bin/btkilljob", "ZVBT55030-I Usage: btkilljob serverName\n"},
    {"appserver/client/bin/btserver", "usage: btserver serverName"},
    {"webserver/admin/bin/pmxconfigedit", "Usage: pmxconfigedit servername infile [outfile]\n"},
    {"webserver/admin/bin/pmxserveredit", "Usage: pmxserveredit {-add|-check|-delete} servername\n"},
    {"webserver/admin/bin/pmxadmind", "Usage: "},
    {"storage/bin/nuvixmergelog", "usage: nuvixmergelog [/logconfs FileNames]"},
    {"storage/bin/nuvixipv6check", "Usage: nuvixipv6check\n"},
    {"patch/rvputil", "Usage: rvputil\n"},
};

// Every file and folder under a tree.
std::set<std::string> tree(const std::string& top) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) entries.insert(entry.path().string());
  return entries;
}

TEST(HelpTest, EveryProgramAnswersHelpAndVersionWordsAndDoesNothingElse) {
  Sandbox sandbox;
  const std::set<std::string> before = tree(sandbox.top());
  for (const program& p : programs) {
    const std::string name = fs::path(p.path).filename().string();
    for (const std::string word : {"--help", "-h", "/?"}) {
      if (name == "pmxadmind" && word == "-h") continue;  // its own option: the usage as an error
      const run_result result = sandbox.run(p.path, {word});
      EXPECT_EQ(result.status, 0) << name << " " << word << ": " << result.err;
      EXPECT_EQ(result.out.rfind(p.usage_start, 0), 0u) << name << " " << word << ": " << result.out;
      EXPECT_EQ(result.err, "") << name << " " << word;
    }
    const run_result version = sandbox.run(p.path, {"--version"});
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.out, name + " (Velmora suite) " + SUITE_VERSION + "\n");
    EXPECT_EQ(version.err, "") << name;
  }
  EXPECT_EQ(tree(sandbox.top()), before) << "a help word made a file or folder";
}

TEST(HelpTest, PmxadmindKeepsItsOwnUsageErrors) {
  Sandbox sandbox;
  const std::string bin = sandbox.prefix() + "/webserver/admin/bin/pmxadmind";
  struct row {
    std::vector<std::string> arguments;
    int status;
    bool usage_on_stdout;
  };
  const row rows[] = {
      {{"-h"}, 1, false},
      {{"--helpme"}, 1, false},
      {{"-t", "--help"}, 1, false},
      {{"-C", "--ServerName x", "-t", "--bogus"}, 1, false},
      {{"/?"}, 0, true},
  };
  for (const auto& r : rows) {
    const run_result result = sandbox.run(bin, r.arguments);
    const std::string& text = r.usage_on_stdout ? result.out : result.err;
    EXPECT_EQ(result.status, r.status) << r.arguments.back();
    EXPECT_EQ(text.rfind("Usage: " + bin + " [-D name]", 0), 0u) << r.arguments.back() << ": " << text;
  }
}

}  // namespace

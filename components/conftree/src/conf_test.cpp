// The configuration tree and the directive operations, in process.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "conftree/conf_ops.h"
#include "conftree/conf_tree.h"

namespace conftree {
namespace {

// Writes a tree to a string.
std::string written_text(const conf_node* root) {
  std::string text;
  // The comma expression appends the piece and then returns 0, which tells the writer to go on.
  // Depth -1 becomes level 0 in conf_write, so top-level lines get no indentation.
  EXPECT_EQ(conf_write([&](std::string_view piece) { return text.append(piece), 0; }, -1, root, "rovedo.conf"), 0);
  return text;
}

// Reads a text into a tree and writes it back.
std::string round_trip(const std::string& text, arena& memory, conf_node** root) {
  EXPECT_EQ(conf_read(text, memory, root), 0);
  return written_text(*root);
}

// For tests that need just the text: the result owns its bytes, so the arena and the tree can go
// when this returns.
std::string round_trip(const std::string& text) {
  arena memory;
  conf_node* root = nullptr;
  return round_trip(text, memory, &root);
}

// A final line feed does not produce an extra empty line, so a text gives the same lines with or
// without it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a line must read as after the rewrite: comments keep their own
// indentation, directives lose theirs; trailing whitespace goes; one blank
// after the keyword.
std::string normalised(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  if (line[first] == '#') return line;
  line = line.substr(first);
  const auto gap = line.find_first_of(" \t");
  if (gap == std::string::npos) return line;
  // Trailing whitespace is gone by now, so something other than a blank follows the gap and the
  // search succeeds. "Listen   80" becomes "Listen 80".
  return line.substr(0, gap) + " " + line.substr(line.find_first_not_of(" \t", gap));
}

// Physical lines joined where a single backslash ends a line.
std::vector<std::string> logical_lines(const std::vector<std::string>& physical) {
  std::vector<std::string> lines;
  std::string pending;
  bool continuing = false;
  for (std::string line : physical) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Two backslashes at the end do not continue the line. The CR is removed first, since it would
    // otherwise hide the backslash before it.
    const bool single = !line.empty() && line.back() == '\\' && !(line.size() > 1 && line[line.size() - 2] == '\\');
    if (single) {
      pending += line.substr(0, line.size() - 1);
      continuing = true;
      continue;
    }
    lines.push_back(pending + line);
    pending.clear();
    continuing = false;
  }
  // A file that ends in a continuation keeps the text read so far, as the reader does.
  if (continuing) lines.push_back(pending);
  return lines;
}

// The writer indents by section level, which the expected lines know nothing of. Comments are
// exempt because they are written with the indentation they were read with.
std::string without_indentation(const std::string& line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos || line[first] == '#') return line;
  return line.substr(first);
}

TEST(ConfTreeTest, NodesKnowThePhysicalLineTheyBeganOn) {
  const std::string long_line(9000, 'x');  // read as two logical lines of one physical line
  const std::string text = "A 1\n\nB 2 \\\n  3\n<Directory x>\nC 4\n" + long_line + "\nD 5";
  arena memory;
  conf_node* root = nullptr;
  round_trip(text, memory, &root);
  std::vector<std::pair<std::string, int>> seen;
  for (const conf_node* node = root; node != nullptr; node = node->next) {
    // A section's container node has no text of its own; its first child is the opening line, so
    // that one is recorded in its place.
    const conf_node* line = node->child != nullptr ? node->child : node;
    seen.emplace_back(std::string(line->name).substr(0, 10), line->line);
    if (node->child != nullptr) {
      for (const conf_node* body = node->child->next; body != nullptr; body = body->next)
        seen.emplace_back(std::string(body->name).substr(0, 10), body->line);
    }
  }
  // The blank line is a node with an empty name. The last entry is the closer the reader adds for
  // the open section: it stands on no line of the text and keeps line number 0.
  const std::vector<std::pair<std::string, int>> expected = {{"A", 1},          {"", 2},  {"B", 3},
                                                             {"<Directory", 5}, {"C", 6}, {"xxxxxxxxxx", 7},
                                                             {"xxxxxxxxxx", 7}, {"D", 8}, {"</Director", 0}};
  EXPECT_EQ(seen, expected);
}

TEST(ConfTreeTest, RealConfigurationFilesComeBackLineForLine) {
  for (const char* name : {"rovedo.conf", "listen.conf", "site-default.conf", "site-ssl.conf", "types.conf"}) {
    std::ifstream in(std::string(WEBCONF_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    // Continuations are joined on the input side first, because the writer puts a logical line on
    // one physical line.
    const auto input = logical_lines(lines_of(text.str()));
    const auto output = lines_of(round_trip(text.str()));
    // Must stop the test here on a mismatch, as the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(output.size(), input.size()) << name;
    for (std::size_t i = 0; i < input.size(); ++i) {
      EXPECT_EQ(without_indentation(output[i]), normalised(input[i])) << name << " line " << i + 1;
    }
    EXPECT_EQ(round_trip(round_trip(text.str())), round_trip(text.str())) << name << " is stable";
  }
}

TEST(ConfTreeTest, SectionsAreIndentedByLevel) {
  const std::string text =
      "Listen 80\n"
      "<VirtualHost *:80>\n"
      "ServerName a\n"
      "  <Location /x>\n"
      "Deny from all\n"
      "    # an indented comment\n"
      "</location>\n"
      "</VirtualHost>\n"
      "\n"
      "<Directory \"C:/x\">  # comment\n"
      "Require all granted\n";
  // Each level adds eight blanks, and an opener or closer stands one level further out than its
  // body. The closer keeps the case it was read with, what follows the last > of an opener is cut,
  // and the unclosed section gets a closer.
  EXPECT_EQ(round_trip(text),
            "Listen 80\n"
            "<VirtualHost *:80>\n"
            "        ServerName a\n"
            "        <Location /x>\n"
            "                Deny from all\n"
            "    # an indented comment\n"
            "        </location>\n"
            "</VirtualHost>\n"
            "\n"
            "<Directory \"C:/x\">\n"
            "        Require all granted\n"
            "</Directory>\n");
}

TEST(ConfTreeTest, ContinuationsLongLinesAndFileEnds) {
  // The next line goes where the backslash stood, with its leading blanks: one before the first
  // backslash and four after the line end make the five blanks expected here.
  EXPECT_EQ(round_trip("BrowserMatch \"Mozilla/2\" \\\n    nokeepalive \\\r\n force-response-1.0\n"),
            "BrowserMatch \"Mozilla/2\"     nokeepalive  force-response-1.0\n");
  EXPECT_EQ(round_trip("ServerName last"), "ServerName last\n");
  // A continuation right at the end of the file keeps its text.
  EXPECT_EQ(round_trip("Listen 80\nAlias /x \\\n"), "Listen 80\nAlias /x\n");
  // 8 + 9000 = 9008 characters are split at the reader's limit of 8191, leaving 817 for the second
  // line.
  const std::string long_line = "Comment " + std::string(9000, 'x') + "\n";
  const auto written = lines_of(round_trip(long_line));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].size(), 8191u);
  EXPECT_EQ(round_trip(""), "");
}

// Texts whose tree the writer used to write in a form that reads back
// differently: each must come out as shown and stay so.
TEST(ConfTreeTest, WhatIsWrittenReadsBackAsWritten) {
  // In a section this line would need 8 + 8190 = 8198 characters, past the limit of 8191, so the
  // writer drops the indentation.
  const std::string x8190(8190, 'x');
  const std::string x8191(8191, 'x');
  const struct {
    const char* what;
    // A std::string with an explicit length can hold the row with a NUL, where a plain C string
    // would end early.
    std::string text;
    std::string written;
  } rows[] = {
      {"a doubled final backslash", "AddType text/plain .txt \\\\\nServerName www.example.com\n",
       "AddType text/plain .txt \\\\\nServerName www.example.com\n"},
      {"three final backslashes", "SetEnvIf x \\\\\\\nNext line\n", "SetEnvIf x \\\\\\\nNext line\n"},
      {"a comment ending in a backslash", "# a \\\\\nListen 80\n", "# a \\\\\nListen 80\n"},
      {"a quoted keyword", "\"Server Name\" a\n'#x' b\n\"\" c\n\"a\\\\\\\\b\"\n",
       "\"Server Name\" a\n\"#x\" b\n\"\" c\n\"a\\\\\\b\"\n"},
      {"a line of exactly 8191 characters", x8191 + "\nListen 80\n", x8191 + "\nListen 80\n"},
      {"a line of 8191 characters ending in CR LF", x8191 + "\r\nListen 80\n", x8191 + "\nListen 80\n"},
      {"a long line in a section", "<Directory />\n" + x8190 + "\n</Directory>\n",
       "<Directory />\n" + x8190 + "\n</Directory>\n"},
      {"a NUL inside a line", std::string("ServerName a\0b c\nX y\n", 21), std::string("ServerName a\0b c\nX y\n", 21)},
  };
  // The first check pins the written form, the second that reading and writing it again changes
  // nothing. For instance, two final backslashes are read as one and written as two again.
  for (const auto& row : rows) {
    const std::string once = round_trip(row.text);
    EXPECT_EQ(once, row.written) << row.what;
    EXPECT_EQ(round_trip(once), once) << row.what;
  }
}

TEST(ConfTreeTest, WordsFollowTheQuotingRules) {
  arena memory;
  // Within quotes a backslash escapes the quote or another backslash. Before other characters it
  // stays, as in one\two, and a missing closing quote lets the word run to the end.
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"  plain words  here ", {"plain", "words", "here"}},
      {"\"a b\" 'c d' e", {"a b", "c d", "e"}},
      {"\"say \\\"hi\\\"\" back\\\\slash one\\two", {"say \"hi\"", "back\\slash", "one\\two"}},
      {"\"unterminated text", {"unterminated text"}},
  };
  for (const auto& [text, expected] : rows) {
    std::string_view cursor = text;
    std::vector<std::string> words;
    // The cursor is moved past the blanks after a word too, so trailing blanks do not yield an
    // empty last word.
    while (!cursor.empty()) {
      std::string_view word;
      ASSERT_TRUE(conf_next_word(memory, cursor, word));
      words.emplace_back(word);
    }
    EXPECT_EQ(words, expected) << text;
  }
  EXPECT_EQ(conf_concat(memory, {"a", "-", "b"}), "a-b");
}

// Holds one tree for the whole test, so operations build on the result of earlier ones.
class OpsTest : public ::testing::Test {
 protected:
  void load(const std::string& text) {
    // Nodes may refer to the text they were read from instead of copying it, so the fixture keeps
    // the text alive as long as the tree.
    source = text;
    round_trip(source, memory, &root);
  }
  std::string written() { return written_text(root); }
  std::vector<std::string> view(const char* name) {
    std::string out;
    EXPECT_EQ(conf_view(memory, root, conf_is_multi(name), name, out), 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
      // conf_view ends its lines with a line feed, so the search succeeds. The + 1 keeps that line
      // feed in the piece, which lets the tests check it.
      const std::size_t end = out.find('\n', at) + 1;
      lines.push_back(out.substr(at, end - at));
      at = end;
    }
    return lines;
  }
  std::string source;
  arena memory;
  conf_node* root = nullptr;
};

TEST_F(OpsTest, ViewingFindsTopLevelDirectivesOnly) {
  load("Listen 80\nlisten 443\nServerName a\nServerName b\n<VirtualHost *:8080>\nListen 8080\n</VirtualHost>\n");
  // The name matches in either case, and the Listen inside the VirtualHost is not reported.
  EXPECT_EQ(view("Listen"), (std::vector<std::string>{"Listen=80\n", "Listen=443\n"}));
  // The output repeats the name as the caller spelled it, and a single-valued name shows its last
  // value.
  EXPECT_EQ(view("SERVERNAME"), (std::vector<std::string>{"SERVERNAME=b\n"}));
  EXPECT_EQ(view("Include"), (std::vector<std::string>{"Include=\n"}));
  EXPECT_EQ(view("Timeout"), (std::vector<std::string>{"Timeout=\n"}));
}

TEST_F(OpsTest, EditingAndDeleting) {
  load("Listen 80\nListen 443\nServerName a\nLoadModule x y\nLoadModule z w\n");
  EXPECT_EQ(conf_edit(memory, &root, 1, "Listen", "80", "8080"), 0);
  EXPECT_EQ(conf_edit(memory, &root, 0, "ServerName", "", "b"), 0);
  // Timeout is not in the tree yet, so the edit appends it.
  EXPECT_EQ(conf_edit(memory, &root, 0, "Timeout", "", "30"), 0);
  EXPECT_EQ(conf_edit(memory, &root, 0, "ServerName", "nomatch", "c"), 0);
  // Multi-valued and without a match, so this adds a line although Listen is already there twice.
  EXPECT_EQ(conf_edit(memory, &root, 1, "Listen", "", "9090"), 0);
  EXPECT_EQ(conf_delete(memory, &root, 1, "LoadModule", ""), 0);
  EXPECT_EQ(written(), "Listen 8080\nListen 443\nServerName b\nTimeout 30\nListen 9090\n");
  // The match is compared after decoding, so the quoted value finds the bare 443.
  EXPECT_EQ(conf_delete(memory, &root, 1, "listen", "\"443\""), 0);
  EXPECT_EQ(conf_delete(memory, &root, 0, "ServerName", "x"), 0);
  EXPECT_EQ(conf_delete(memory, &root, 0, "Listen", ""), 0);  // single-valued here: only the last goes
  EXPECT_EQ(written(), "Listen 8080\nServerName b\nTimeout 30\n");
  // Listen 8080 is the first node of the tree: root has to move on to the next one for written()
  // to work afterwards.
  EXPECT_EQ(conf_delete(memory, &root, 1, "Listen", ""), 0);
  EXPECT_EQ(conf_delete(memory, &root, 0, "ServerName", ""), 0);
  EXPECT_EQ(written(), "Timeout 30\n");
}

TEST_F(OpsTest, DefaultLogFormats) {
  load("LogFormat \"%h\" COMMON\nCustomLog x common\n");
  int modified = 0;
  // The nickname is compared without regard to case, so COMMON counts as present even though its
  // format differs from the default.
  EXPECT_EQ(conf_add_default(memory, &root, "LogFormat", "common", &modified), 0);
  EXPECT_EQ(modified, 0);
  // The new line takes the caller's spelling of the name and goes right after the existing
  // LogFormat, ahead of CustomLog.
  EXPECT_EQ(conf_add_default(memory, &root, "logformat", "combined", &modified), 0);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(conf_add_default(memory, &root, "LogFormat", "", &modified), 4);
  EXPECT_EQ(conf_add_default(memory, &root, "LogFormat", "fancy", &modified), 4);
  EXPECT_EQ(conf_add_default(memory, &root, "CustomLog", "common", &modified), 4);
  EXPECT_EQ(written(),
            "LogFormat \"%h\" COMMON\n"
            "logformat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n"
            "CustomLog x common\n");
}

TEST(ValueTest, ValuesCompareWordByWord) {
  arena memory;
  EXPECT_EQ(conf_values_equal(memory, "\"a b\"  c", "'a b' c"), 0);
  // The first words agree; then the exhausted left side gives an empty word against x.
  EXPECT_EQ(conf_values_equal(memory, "80", "80 x"), 1);
  EXPECT_EQ(conf_values_equal(memory, "", ""), 0);
  EXPECT_EQ(conf_values_equal(memory, "", "x"), 1);
  // Values keep their case in the comparison, unlike directive names.
  EXPECT_EQ(conf_values_equal(memory, "A", "a"), 1);
}

TEST(ValueTest, MultiValuedNames) {
  EXPECT_EQ(conf_is_multi("listen"), 1);
  EXPECT_EQ(conf_is_multi("ServerName"), 0);
}

}  // namespace
}  // namespace conftree

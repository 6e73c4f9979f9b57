// The writer's promise, checked over many generated files: whatever tree
// the reader builds, the writer writes a text that reads back to the same
// tree, and writing that tree again gives the same text. The files mix
// what trips a line-based format: sections (nested, unclosed, closers in
// another case), comments, quoted keywords, continuations, runs of final
// backslashes, CR LF, NUL bytes, tabs, lines around the reader's 8191
// characters and files without a final line feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "conftree/conf_tree.h"

namespace conftree {
namespace {

class file_generator {
 public:
  explicit file_generator(unsigned seed) : random_(seed) {}

  std::string file() {
    std::string text;
    const int lines = pick(0, 40);
    for (int i = 0; i < lines; ++i) text += line();
    if (!text.empty() && pick(0, 4) == 0) text.pop_back();  // no final line end
    return text;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <std::size_t n>
  const char* one_of(const char* const (&choices)[n]) {
    return choices[pick(0, static_cast<int>(n) - 1)];
  }

  std::string word() {
    static const char* const words[] = {"Listen",
                                        "ServerName",
                                        "a",
                                        "80",
                                        "x\\y",
                                        "\\\\",
                                        "\"q w\"",
                                        "'s t'",
                                        "\"",
                                        "'",
                                        "\"a\\\"b\"",
                                        "#",
                                        "<Directory",
                                        "</Directory>",
                                        "</directory>",
                                        "<Files",
                                        "</Files>",
                                        "<VirtualHost",
                                        "</VirtualHost>",
                                        ">",
                                        "\"\"",
                                        "=",
                                        "<IfModule",
                                        "</IfModule>",
                                        "\\",
                                        "#c",
                                        "\"#k\"",
                                        "' lead'"};
    std::string text = one_of(words);
    if (pick(0, 20) == 0) text += std::string(1, '\0');
    return text;
  }

  std::string space() {
    static const char* const spaces[] = {" ", "  ", "\t", " \t ", "\v", "\f"};
    return one_of(spaces);
  }

  std::string ending() {
    static const char* const endings[] = {"\n", "\n", "\n", "\r\n", "\\\n", "\\\\\n", "\\\\\\\n", " \\\n", "\\ \n"};
    return one_of(endings);
  }

  std::string line() {
    std::string text;
    switch (pick(0, 9)) {
      case 0:
        return ending();
      case 1:
        text = std::string(static_cast<std::size_t>(pick(0, 3)), ' ') + "#" + word();
        break;
      case 2: {
        // Around the reader's limit, with a backslash or a line end near it.
        const int length = pick(8180, 8200);
        text = std::string(static_cast<std::size_t>(pick(0, 9)), ' ');
        text += "Header " + std::string(static_cast<std::size_t>(length - 7), 'v');
        const auto at = static_cast<std::size_t>(pick(8185, 8195));
        if (pick(0, 1) == 0 && at < text.size()) text[at] = '\\';
        break;
      }
      default: {
        if (pick(0, 2) == 0) text += space();
        const int words = pick(1, 5);
        for (int i = 0; i < words; ++i) text += (i > 0 ? space() : "") + word();
        if (pick(0, 3) == 0) text += space();
      }
    }
    return text + ending();
  }

  std::mt19937 random_;
};

// A text short enough to show: long runs are elided, bytes are escaped.
std::string shown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.size() > 60 && i == 24) {
      out += "...(" + std::to_string(text.size()) + " bytes)...";
      i = text.size() - 24;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The first difference between two trees, or "" when they are the same.
std::string difference(const conf_node* a, const conf_node* b, const std::string& where) {
  int index = 0;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next, ++index) {
    const std::string at = where + "/" + std::to_string(index);
    if (a->name != b->name || a->args != b->args || a->is_section != b->is_section) {
      return at + ": [" + shown(a->name) + "|" + shown(a->args) + "] became [" + shown(b->name) + "|" + shown(b->args) +
             "]";
    }
    if (const std::string inner = difference(a->child, b->child, at); !inner.empty()) return inner;
  }
  if (a != nullptr || b != nullptr) return where + "/" + std::to_string(index) + ": a node was gained or lost";
  return "";
}

std::string write(const conf_node* root) {
  std::string text;
  EXPECT_EQ(conf_write([&](std::string_view piece) { return text.append(piece), 0; }, -1, root, "x"), 0);
  return text;
}

TEST(ConfRoundTripTest, WhatIsWrittenReadsBackToTheSameTree) {
  file_generator generate(20261216);
  int long_lines = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = generate.file();
    long_lines += text.size() > 8000 ? 1 : 0;
    arena memory;
    conf_node* first = nullptr;
    ASSERT_EQ(conf_read(text, memory, &first), 0);
    const std::string written = write(first);
    conf_node* second = nullptr;
    ASSERT_EQ(conf_read(written, memory, &second), 0);
    const std::string change = difference(first, second, "");
    EXPECT_EQ(change, "") << "file " << i;
    EXPECT_TRUE(write(second) == written) << "file " << i << " is not written the same twice";
    if (!change.empty()) break;  // one file at a time is enough to look at
  }
  EXPECT_GT(long_lines, 50);  // the generator does reach the limit
}

// A file as deep as it is long: no limit of the call stack is met, and
// indentation stops where a line could not hold it.
TEST(ConfRoundTripTest, SectionsNestedDeeperThanTheCallStackGoes) {
  constexpr int depth = 200000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<IfModule m>\n";
  text += "Listen 80\n";
  for (int i = 0; i < depth; ++i) text += "</IfModule>\n";
  arena memory;
  conf_node* first = nullptr;
  ASSERT_EQ(conf_read(text, memory, &first), 0);
  const std::string written = write(first);
  EXPECT_EQ(written.substr(0, 30), "<IfModule m>\n        <IfModule");
  EXPECT_NE(written.find("\nListen 80\n"), std::string::npos);  // past the indentation a line holds
  std::size_t longest = 0;
  for (std::size_t at = 0, end = 0; at < written.size(); at = end + 1) {
    end = written.find('\n', at);
    longest = std::max(longest, end - at);
  }
  EXPECT_LE(longest, 8191u);
  conf_node* second = nullptr;
  ASSERT_EQ(conf_read(written, memory, &second), 0);
  EXPECT_TRUE(write(second) == written);
}

}  // namespace
}  // namespace conftree

// The directive index must stay true through a run of operations: each
// case applies its steps through one long-lived index and checks what the
// views saw and what the tree writes.
#include "conftree/conf_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "conftree/conf_ops.h"
#include "conftree/conf_tree.h"

namespace conftree {
namespace {

// The cases leave out multi unless they need to force single-valued (0) or multi-valued (1)
// handling.
struct step {
  char operation;  // 'v' view, 'e' edit, 'd' delete, 'a' add a default
  std::string name;
  std::string match;     // or the nickname
  std::string new_args;  // for an edit
  int multi = -1;        // -1: as the name has it (conf_is_multi)
};

std::string write(const conf_node* root) {
  std::string text;
  // The comma expression makes the sink return 0, success, after appending the piece; conf_write
  // may call it several times for one tree.
  conf_write([&](std::string_view piece) { return text.append(piece), 0; }, -1, root, "x");
  return text;
}

// Applies the steps through one index; the views' lines in order.
std::string run(arena& memory, conf_index& index, const std::vector<step>& steps) {
  std::string viewed;
  for (const auto& s : steps) {
    // Only a negative multi asks conf_is_multi, so an explicit 0 can treat even Listen as
    // single-valued.
    const int multi = s.multi < 0 ? conf_is_multi(s.name) : s.multi;
    int modified = 0;
    switch (s.operation) {
      case 'v':
        EXPECT_EQ(conf_view(memory, index, multi, s.name, viewed), 0);
        break;
      case 'e':
        EXPECT_EQ(conf_edit(memory, index, multi, s.name, s.match, s.new_args), 0);
        break;
      case 'd':
        EXPECT_EQ(conf_delete(memory, index, multi, s.name, s.match), 0);
        break;
      // Only 'a' is meant to arrive here, with the nickname in match. Both a newly added default
      // and one already present return 0, so modified is not checked.
      default:
        EXPECT_EQ(conf_add_default(memory, index, s.name, s.match, &modified), 0);
    }
  }
  return viewed;
}

TEST(ConfIndexTest, TheIndexStaysTrueThroughChanges) {
  // Listen and Options also occur inside the section, and ServerName also inside a comment; none
  // of these may be found as top-level directives. ServerName and Listen each occur twice outside
  // it, so deleting the last occurrence has an earlier one to fall back on.
  const std::string text =
      "ServerName a\nListen 80\nLogFormat \"%h\" short\nServerName b\nListen 443\n"
      "<VirtualHost *:80>\nOptions None\nListen 8080\n</VirtualHost>\n# ServerName c\nTimeout 5\n";
  // Deleting ServerName once uncovers the earlier line, so the view gives "a"; deleting it again
  // leaves an empty value. Adding the common LogFormat twice, the second time in other case, gives
  // one line. Removing Timeout must move the index's tail back to the comment, or KeepAlive would
  // be linked behind a node no longer in the tree. The comment case views the same text before and
  // after its delete, because a comment has no arguments, so only the written tail shows that the
  // line is gone.
  const struct {
    const char* what;
    std::vector<step> steps;
    std::string viewed;
    std::string written_tail;  // what the file ends with
  } cases[] = {
      {"an edit that changes only the arguments",
       {{'e', "ServerName", "b", "z"},
        {'v', "servername", "", ""},
        {'e', "SERVERNAME", "z", "y"},
        {'v', "ServerName", "", ""}},
       "servername=z\nServerName=y\n",
       "Timeout 5\n"},
      {"deleting the last occurrence, then viewing",
       {{'d', "ServerName", "", ""},
        {'v', "ServerName", "", ""},
        {'d', "ServerName", "", ""},
        {'v', "ServerName", "", ""},
        {'d', "Listen", "443", ""},
        {'v', "Listen", "", ""},
        {'d', "Listen", "", ""},
        {'v', "Listen", "", ""}},
       "ServerName=a\nServerName=\nListen=80\nListen=\n",
       "Timeout 5\n"},
      {"a default added after the last occurrence",
       {{'a', "LogFormat", "common", ""},
        {'a', "logformat", "COMMON", ""},
        {'e', "LogFormat", "", "\"%u\" mine"},
        {'v', "LogFormat", "", ""}},
       "LogFormat=\"%h\" short\nLogFormat=\"%h %l %u %t \\\"%r\\\" %>s %b\" common\nLogFormat=\"%u\" mine\n",
       "Timeout 5\nLogFormat \"%u\" mine\n"},
      {"a directive only inside sections",
       {{'v', "Options", "", ""}, {'d', "Options", "", ""}, {'e', "Options", "", "All"}, {'v', "Options", "", ""}},
       "Options=\nOptions=All\n",
       "Timeout 5\nOptions All\n"},
      {"the last line removed, then one appended",
       {{'d', "Timeout", "", ""},
        {'e', "KeepAlive", "", "On"},
        {'e', "KeepAlive", "", "Off"},
        {'v', "KeepAlive", "", ""}},
       "KeepAlive=Off\n",
       "# ServerName c\nKeepAlive Off\n"},
      {"a comment line named in full",
       {{'v', "# ServerName c", "", ""}, {'d', "# servername C", "", ""}, {'v', "# ServerName c", "", ""}},
       "# ServerName c=\n# ServerName c=\n",
       "</VirtualHost>\nTimeout 5\n"},
  };
  for (const auto& c : cases) {
    arena memory;
    conf_node* root = nullptr;
    ASSERT_EQ(conf_read(text, memory, &root), 0);
    // The index keeps the address of root, not its value: removing the first line or appending to
    // an empty tree changes root itself, which write(root) then relies on.
    conf_index index(&root);
    EXPECT_EQ(run(memory, index, c.steps), c.viewed) << c.what;
    const std::string written = write(root);
    // Taking the smaller length keeps the subtraction from wrapping when the output is shorter
    // than the expected tail, which would make substr throw.
    EXPECT_EQ(written.substr(written.size() - std::min(written.size(), c.written_tail.size())), c.written_tail)
        << c.what << ":\n"
        << written;
  }
}

// Edits and deletes by value find their directives through groups of equal
// values; every later instruction on the same name or value must see what
// the earlier ones left.
TEST(ConfIndexTest, GroupsByValueStayTrueThroughChanges) {
  // The two top-level CustomLog lines with "logs/a b.log" differ in quoting and spacing but have
  // one value. The keyword "#x" is quoted, so it is a directive whose decoded name starts with
  // '#', which the index leaves to walking. The section repeats values that the cases edit and
  // delete outside it.
  const std::string text =
      "Listen 80\nCustomLog \"logs/a b.log\" common\nListen 443\nCustomLog 'logs/a b.log'   common\n"
      "Include \"say \\\"hi\\\"\" now\nCustomLog logs/c.log common\n\"#x\" 'y'\n"
      "<VirtualHost *:80>\nCustomLog \"logs/a b.log\" common\nListen 80\n</VirtualHost>\nTimeout 5\n";
  // Indented by eight blanks, as the writer normalises a section body; apart from that the section
  // must come out as it went in.
  const std::string untouched_section =
      "<VirtualHost *:80>\n        CustomLog \"logs/a b.log\" common\n        Listen 80\n</VirtualHost>\n";
  // In the first case 80 becomes 8080, so the next edit of 80 must find nothing, and 8080 then
  // becomes 81. Empty arguments are a value of their own: matching on "\"\"" or " " leaves the
  // emptied Listen alone, while arguments of two blanks are found through "''". Editing a value
  // "nothing" that no line has changes nothing but builds the groups, so the later steps test
  // groups that already exist. In the single-valued case the second line joins the first under 80,
  // both become 9, and the delete takes just one of them.
  const struct {
    const char* what;
    std::vector<step> steps;
    std::string viewed;
  } cases[] = {
      {"an edit by value, then instructions on the old and the new value",
       {{'e', "Listen", "80", "8080"},
        {'e', "Listen", "80", "1"},
        {'e', "listen", "8080", "81"},
        {'v', "Listen", "", ""},
        {'d', "Listen", "81", ""},
        {'e', "Listen", "81", "2"},
        {'v', "Listen", "", ""}},
       "Listen=81\nListen=443\nListen=443\n"},
      {"values quoted and spaced differently are one value",
       {{'e', "CustomLog", "'logs/a b.log' common", "x"},
        {'v', "CustomLog", "", ""},
        {'d', "customlog", "\"x\"", ""},
        {'v', "CustomLog", "", ""},
        {'e', "CustomLog", "logs/a b.log common", "never"},
        {'v', "CustomLog", "", ""}},
       "CustomLog=x\nCustomLog=x\nCustomLog=logs/c.log common\nCustomLog=logs/c.log common\n"
       "CustomLog=logs/c.log common\n"},
      {"escapes that decode the same",
       {{'e', "Include", "'say \"hi\"'  now", "\"a\\\\b\""},
        {'e', "Include", "a\\\\b", "c"},
        {'v', "Include", "", ""},
        {'e', "Include", "'c'", "'d\\e'"},
        {'e', "Include", "\"d\\e\"", "f"},
        {'v', "Include", "", ""}},
       "Include=c\nInclude=f\n"},
      {"names ignore case, values do not",
       {{'e', "CUSTOMLOG", "\"LOGS/a b.log\" common", "y"},
        {'e', "customlog", "\"logs/a b.log\" COMMON", "y"},
        {'d', "cUSTOMlOG", "logs/c.log Common", ""},
        {'v', "CustomLog", "", ""}},
       "CustomLog=\"logs/a b.log\" common\nCustomLog='logs/a b.log'   common\nCustomLog=logs/c.log common\n"},
      {"a delete by value, then an edit and an append on the same value",
       {{'d', "Listen", "443", ""},
        {'e', "Listen", "443", "1"},
        {'e', "Listen", "", "443"},
        {'e', "Listen", "\"443\"", "444"},
        {'v', "Listen", "", ""}},
       "Listen=80\nListen=444\n"},
      {"empty and blank arguments",
       {{'e', "Listen", "80", ""},
        {'e', "Listen", "\"\"", "1"},
        {'e', "Listen", " ", "1"},
        {'v', "Listen", "", ""},
        {'e', "Listen", "443", "  "},
        {'e', "Listen", "''", "7"},
        {'v', "Listen", "", ""}},
       "Listen=\nListen=443\nListen=\nListen=7\n"},
      {"every occurrence deleted, then one appended and edited by value",
       {{'e', "Listen", "nothing", "x"},
        {'d', "Listen", "", ""},
        {'e', "Listen", "", "1"},
        {'e', "Listen", "1", "2"},
        {'v', "Listen", "", ""}},
       "Listen=2\n"},
      {"single-valued changes to a name already grouped by value",
       {{'e', "Listen", "nothing", "x"},
        {'e', "Listen", "443", "80", 0},
        {'e', "Listen", "80", "9"},
        {'v', "Listen", "", ""},
        {'d', "Listen", "9", "", 0},
        {'e', "Listen", "9", "10"},
        {'v', "Listen", "", ""}},
       "Listen=9\nListen=9\nListen=10\n"},
      {"a quoted keyword that looks like a comment is found by walking",
       {{'e', "#x", "y", "z", 1}, {'v', "#x", "", "", 1}, {'d', "#X", "\"z\"", "", 1}, {'v', "#x", "", "", 1}},
       "#x=z\n#x=\n"},
  };
  for (const auto& c : cases) {
    arena memory;
    conf_node* root = nullptr;
    ASSERT_EQ(conf_read(text, memory, &root), 0);
    conf_index index(&root);
    EXPECT_EQ(run(memory, index, c.steps), c.viewed) << c.what;
    const std::string written = write(root);
    // Including the Timeout line in the search also proves that nothing was inserted between the
    // section and the line after it.
    EXPECT_NE(written.find(untouched_section + "Timeout 5\n"), std::string::npos) << c.what << ":\n" << written;
  }
}

// The value key stands in for comparing values word by word: the same key
// exactly when the values compare equal.
TEST(ConfIndexTest, ValueKeysAgreeWithComparingValues) {
  // Several entries look alike but differ: "a b c" is three words and "\"a b\" c" two, so a key
  // must keep word boundaries. "\"\" x" and "\"\" y" are equal, since comparing stops at the first
  // empty word. The entry with a NUL is built with a length, because a plain literal would end
  // after "a".
  const std::vector<std::string> values = {"",
                                           " ",
                                           "\"\"",
                                           "''",
                                           "\"\" x",
                                           "\"\" y",
                                           "80",
                                           "80 x",
                                           "80   x",
                                           "\"80\" 'x'",
                                           "A",
                                           "a",
                                           "\"a b\" c",
                                           "'a b'  c",
                                           "a b c",
                                           "\"say \\\"hi\\\"\"",
                                           "'say \"hi\"'",
                                           "say\\\\so",
                                           "'say\\so'",
                                           "\"say\\\\so\"",
                                           "say\\so",
                                           "1:a",
                                           "\"1:a\"",
                                           "\"a 1:b\"",
                                           "a 1:b",
                                           "\"unterminated",
                                           "unterminated",
                                           std::string("a\0b", 3),
                                           "a b"};
  arena memory;
  std::string key_a;
  std::string key_b;
  for (const auto& a : values) {
    // Running through all ordered pairs covers each value against itself and both orders of each
    // comparison.
    for (const auto& b : values) {
      conf_value_key(a, key_a);
      conf_value_key(b, key_b);
      // Both sides are truth values: keys may differ only where conf_values_equal is not 0, and
      // must differ there.
      EXPECT_EQ(key_a == key_b, conf_values_equal(memory, a, b) == 0) << "[" << a << "] [" << b << "]";
    }
  }
}

// Many random steps through one index give what the same steps give when
// every step walks a freshly indexed tree.
TEST(ConfIndexTest, ALongRunMatchesFreshLookups) {
  // "Listen" and "listen" must reach the same nodes. LogFormat and Timeout are absent from the
  // starting text and Options occurs only in its section, so their entries arise during the run.
  const std::vector<std::string> names = {"Listen", "ServerName", "LogFormat", "Options", "Timeout", "listen"};
  // The empty string is listed twice to make it a more frequent match, which deletes or appends
  // without regard to a value.
  const std::vector<std::string> values = {
      "", "", "80", "443", "'80'", "\"443\"  ", "a", "\"%h\" common", "'%h'   common", "\"\"", " "};
  // The fixed seed gives the same steps in every run, so the step number in a failure message can
  // be reproduced.
  std::mt19937 random(7);
  const auto any = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::vector<step> steps;
  for (int i = 0; i < 3000; ++i) {
    // Three steps in eight are views, three edits, one a delete and one an added default.
    const char operation = "vvveeeda"[random() % 8];
    // Added defaults stay with LogFormat and two nicknames, because run expects 0 and
    // conf_add_default returns 4 for a pair that is not a default. The braces evaluate their
    // elements from left to right, which keeps the order of the random draws fixed.
    steps.push_back({operation, operation == 'a' ? "LogFormat" : any(names),
                     operation == 'a' ? std::string(random() % 2 ? "common" : "combined") : any(values), any(values)});
  }
  const std::string text = "Listen 80\nServerName a\n<Directory />\nOptions None\n</Directory>\nListen 443\n";
  // Both trees are read from the same text but have nodes of their own, so a change to one cannot
  // show in the other. They share the arena, which therefore must outlive both.
  arena memory;
  conf_node* indexed_root = nullptr;
  conf_node* fresh_root = nullptr;
  ASSERT_EQ(conf_read(text, memory, &indexed_root), 0);
  ASSERT_EQ(conf_read(text, memory, &fresh_root), 0);
  conf_index index(&indexed_root);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A list of one step, so that the two trees can be compared after every single change while
    // the index lives on.
    run(memory, index, {steps[i]});
    std::string fresh_view;
    const auto& s = steps[i];
    const int multi = conf_is_multi(s.name);
    int modified = 0;
    // These overloads take the bare tree and no index, so nothing remembered from earlier steps
    // can influence their result.
    if (s.operation == 'v') conf_view(memory, fresh_root, multi, s.name, fresh_view);
    if (s.operation == 'e') conf_edit(memory, &fresh_root, multi, s.name, s.match, s.new_args);
    if (s.operation == 'd') conf_delete(memory, &fresh_root, multi, s.name, s.match);
    if (s.operation == 'a') conf_add_default(memory, &fresh_root, s.name, s.match, &modified);
    std::string indexed_view;
    // Viewed after every kind of step, not just views, so a stale entry shows at the step that
    // caused it.
    conf_view(memory, index, multi, s.name, indexed_view);
    std::string check_view;
    conf_view(memory, fresh_root, multi, s.name, check_view);
    ASSERT_EQ(indexed_view, check_view) << "step " << i;
    // A view does not show where a line stands; comparing the whole text also catches a line
    // appended or inserted in the wrong place. ASSERT ends the run at the first difference, since
    // later steps would start from unequal trees.
    ASSERT_EQ(write(indexed_root), write(fresh_root)) << "step " << i;
    // Every group by value holds exactly the live occurrences of its value.
    for (const auto& name : names) {
      // The lookup by value below builds the groups of each name present, so from the next step on
      // the run tests how changes maintain them rather than how they are first built.
      for (const auto& value : values) {
        std::vector<conf_node*> expected;
        // The expected nodes come from the list by name, filtered word by word, which uses neither
        // the groups nor their keys.
        for (conf_node* node : index.occurrences(name)) {
          if (conf_values_equal(memory, node->args, value) == 0) expected.push_back(node);
        }
        // A copy, so that sorting it leaves the index's own list in its order.
        std::vector<conf_node*> grouped = index.occurrences(name, value);
        std::sort(expected.begin(), expected.end(), std::less<>());
        std::sort(grouped.begin(), grouped.end(), std::less<>());
        ASSERT_EQ(grouped, expected) << "step " << i << ": " << name << "=" << value;
      }
    }
  }
}

}  // namespace
}  // namespace conftree

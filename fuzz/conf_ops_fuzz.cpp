// The directive operations pmxconfigedit's instruction lines run (view,
// edit, delete, add a default log format) on any configuration: no crash,
// view lines have their documented form, and the edited tree still writes
// out and reads back to the same tree.
//
// Input: the configuration, a line "----", then one operation per line:
// a letter (v view, e edit, d delete, a add default), a digit (multi), then
// name, match and new arguments separated by tabs.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "conf_text.h"
#include "conftree/conf_ops.h"
#include "fuzz_support.h"

namespace {

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\0'; }

// Values arrive as instruction lines carry them: one line, no blanks around.
std::string field(const std::vector<std::string_view>& fields, std::size_t index) {
  std::string text = index < fields.size() ? std::string(fields[index]) : std::string();
  for (char& c : text) {
    if (blank(c)) c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A directive name as an instruction names it: one plain word.
bool plain_name(const std::string& name) {
  if (name.empty() || name.front() == '#' || name.front() == '<') return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return blank(c) || c == '"' || c == '\'' || c == '\\'; });
}

void apply(std::string_view line, conftree::arena& memory, conftree::conf_node** root) {
  if (line.size() < 2) return;
  const int multi = line[1] == '1' ? 1 : 0;
  const auto fields = fuzz::split(line.substr(2), "\t");
  const std::string name = field(fields, 0);
  if (!plain_name(name)) return;
  const std::string match = field(fields, 1);
  const std::string args = field(fields, 2);
  switch (line[0]) {
    case 'v': {
      std::string out;
      fuzz::require(conftree::conf_view(memory, *root, multi, name, out) == 0, "view succeeds");
      fuzz::require(out.empty() || out.back() == '\n', "viewed lines end in a line feed");
      for (std::string_view viewed : fuzz::split(out, "\n")) {
        fuzz::require(viewed.empty() || viewed.find('=') != std::string_view::npos, "a viewed line is name=value");
      }
      break;
    }
    case 'e':
      conftree::conf_edit(memory, root, multi, name, match, args);
      break;
    case 'd':
      conftree::conf_delete(memory, root, multi, name, match);
      break;
    case 'a': {
      int modified = 0;
      const int rc = conftree::conf_add_default(memory, root, name, match, &modified);
      fuzz::require(rc == 0 || rc == 4, "adding a default succeeds or refuses the pair");
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), "\n----\n");
  conftree::arena memory;
  conftree::conf_node* root = fuzz::read_conf_text(parts[0], memory);
  if (parts.size() > 1) {
    for (std::string_view line : fuzz::split(parts[1], "\n")) apply(line, memory, &root);
  }
  const std::string written = fuzz::write_conf_text(root);
  conftree::arena again;
  fuzz::require(fuzz::same_conf_tree(root, fuzz::read_conf_text(written, again)),
                "the edited tree reads back the same");
  return 0;
}

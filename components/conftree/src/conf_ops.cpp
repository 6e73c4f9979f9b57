/*
 * Reads and changes the directives of a configuration tree by name, working through a conf_index
 * that finds the occurrences of a name. The overloads taking a root build an index for that one
 * call and forward to the overload taking an index, where the work is done. The caller's multi
 * flag decides whether a name stands for a list of lines or for its last occurrence alone. Text
 * that enters the tree is first copied into the arena, so a failed copy is reported before the
 * tree is touched.
 */
#include "conftree/conf_ops.h"

#include "conftree/conf_tree.h"

namespace conftree {
namespace {

// Consulted by conf_is_multi alone: the operations below go by the multi flag they are passed,
// whatever the name.
constexpr std::string_view multi_valued[] = {"CustomLog",     "Include",     "Listen",
                                             "ErrorDocument", "LoadFile",    "LoadModule",
                                             "LogFormat",     "TransferLog", "PMXSuppressModuleTrace"};

struct default_format {
  std::string_view directive;
  // Counted from 1 over decoded words: the quoted format is word 1 and the nickname after it word
  // 2.
  int position;
  std::string_view nickname;
  std::string_view args;
};

// The args are stored as they stand in a file, quotes and backslashes included. The word at
// position must equal nickname, or conf_add_default would not recognise its own line and would add
// it again on the next call.
constexpr default_format default_formats[] = {
    {"LogFormat", 2, "common", R"("%h %l %u %t \"%r\" %>s %b" common)"},
    {"LogFormat", 2, "combined", R"("%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"" combined)"},
    {"LogFormat", 2, "combinedio",
     R"("%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\" %I %O" combinedio)"},
    {"LogFormat", 2, "pmx_std", R"("%h %l %u %t \"%r\" %>s %b %T %{pmx_thread_id}P" pmx_std)"},
    {"LogFormat", 2, "pmx_trace",
     R"("%h %l %u %t \"%r\" %>s %b %{pmx_thread_id}P %I %O %X %D \"%{Referer}i\" \"%{User-Agent}i\"" pmx_trace)"},
};

bool same(std::string_view a, std::string_view b) { return conf_same_name(a, b); }

conf_node* new_directive(arena& memory, std::string_view name, std::string_view args) {
  conf_node* node = memory.node();
  if (node == nullptr) return nullptr;
  node->name = memory.copy(name);
  node->args = memory.copy(args);
  return node->name.data() != nullptr && node->args.data() != nullptr ? node : nullptr;
}

}  // namespace

// Returns 0 for equal and 1 for different, so the result must not be read as a bool. Decoded words
// are compared, which makes quoting style and spacing irrelevant while case still counts.
int conf_values_equal(arena& /*memory*/, std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 0;
  // Arguments made of blanks have no words, so without this check they would compare equal to
  // empty ones.
  if (a.empty() || b.empty()) return 1;
  std::string word_a;
  std::string word_b;
  for (;;) {
    conf_decode_word(a, word_a);
    conf_decode_word(b, word_b);
    if (word_a != word_b) return 1;
    if (word_a.empty()) return 0;
  }
}

int conf_view(arena& /*memory*/, conf_index& index, int multi, std::string_view name, std::string& out) {
  const auto line = [&](std::string_view args) { out.append(name).append(1, '=').append(args).append(1, '\n'); };
  const auto& found = index.occurrences(name);
  // An absent name still yields one line with nothing after the equals sign, whatever multi says.
  if (multi == 0 || found.empty()) {
    line(found.empty() ? std::string_view() : found.back()->args);
    return 0;
  }
  for (const conf_node* node : found) line(node->args);
  return 0;
}

// A result of 0 means that nothing failed, not that something changed: a match that finds nothing
// also gives 0. A non-empty match can replace a value but does not add a directive.
int conf_edit(arena& memory, conf_index& index, int multi, std::string_view name, std::string_view match,
              std::string_view new_args) {
  if (!match.empty() && multi != 0) {
    // Found through the index by value: no comparison with every occurrence.
    if (index.occurrences(name, match).empty()) return 0;
    const std::string_view copied = memory.copy(new_args);
    if (copied.data() == nullptr) return -1;
    index.set_args(name, match, copied);
    return 0;
  }
  const auto& found = index.occurrences(name);
  if (multi == 0 && !found.empty()) {
    // Just the last occurrence is looked at, even when an earlier one would equal match.
    conf_node* last = found.back();
    if (!match.empty()) {
      const int equal = conf_values_equal(memory, last->args, match);
      if (equal != 0) return equal < 0 ? -1 : 0;
    }
    const std::string_view copied = memory.copy(new_args);
    if (copied.data() == nullptr) return -1;
    index.set_args(last, copied);
    return 0;
  }
  // Reached when the name is absent, or when multi is set without a match. The second case adds a
  // further line beside the existing ones.
  if (!match.empty()) return 0;
  conf_node* node = new_directive(memory, name, new_args);
  if (node == nullptr) return -1;
  index.append(node);
  return 0;
}

int conf_delete(arena& memory, conf_index& index, int multi, std::string_view name, std::string_view match) {
  if (multi != 0) {
    if (match.empty()) {
      index.remove_if(name, [](const conf_node*) { return true; });
    } else {
      index.remove(name, match);
    }
    return 0;
  }
  const auto& found = index.occurrences(name);
  if (!found.empty() && (match.empty() || conf_values_equal(memory, found.back()->args, match) == 0)) {
    index.remove(found.back());
  }
  return 0;
}

// Returns 0 when the format is present or was added, 4 when there is no such default and 3 when
// memory runs out. modified is written on adding and otherwise left alone, so the caller must
// initialise it.
int conf_add_default(arena& memory, conf_index& index, std::string_view name, std::string_view nickname,
                     int* modified) {
  if (nickname.empty()) return 4;
  const default_format* format = nullptr;
  for (const auto& candidate : default_formats) {
    if (same(candidate.directive, name) && same(candidate.nickname, nickname)) format = &candidate;
  }
  if (format == nullptr) return 4;
  std::string word;
  const auto& found = index.occurrences(name);
  for (const conf_node* node : found) {
    std::string_view cursor = node->args;
    // The last word decoded stays in word. A line with too few words leaves it empty, which cannot
    // equal the nickname, checked above to be non-empty.
    for (int i = 0; i < format->position; ++i) conf_decode_word(cursor, word);
    if (same(word, nickname)) return 0;
  }
  conf_node* added = new_directive(memory, name, format->args);
  if (added == nullptr) return 3;
  if (!found.empty()) {
    // Placed behind its own kind, so it still precedes later lines that may use the nickname.
    index.insert_after(found.back(), added);
  } else {
    index.append(added);
  }
  *modified = 1;
  return 0;
}

int conf_view(arena& memory, const conf_node* root, int multi, std::string_view name, std::string& out) {
  auto* top = const_cast<conf_node*>(root);  // viewing changes nothing
  conf_index index(&top);
  return conf_view(memory, index, multi, name, out);
}

int conf_edit(arena& memory, conf_node** root, int multi, std::string_view name, std::string_view match,
              std::string_view new_args) {
  // The index gets the address of the caller's pointer because removing the first node must change
  // the root itself.
  conf_index index(root);
  return conf_edit(memory, index, multi, name, match, new_args);
}

int conf_delete(arena& memory, conf_node** root, int multi, std::string_view name, std::string_view match) {
  conf_index index(root);
  return conf_delete(memory, index, multi, name, match);
}

int conf_add_default(arena& memory, conf_node** root, std::string_view name, std::string_view nickname, int* modified) {
  conf_index index(root);
  return conf_add_default(memory, index, name, nickname, modified);
}

int conf_is_multi(std::string_view name) {
  for (const auto multi : multi_valued) {
    if (same(multi, name)) return 1;
  }
  return 0;
}

}  // namespace conftree

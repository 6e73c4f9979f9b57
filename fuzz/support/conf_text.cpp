/*
 * Turns bytes into a tree, a tree back into text, and compares two trees. A copy, read or write
 * that fails aborts through require, so callers get no error to handle.
 */
#include "conf_text.h"

#include "conftree/conf_tree.h"
#include "fuzz_support.h"

namespace fuzz {

conftree::conf_node* read_conf_text(std::string_view text, conftree::arena& memory) {
  // The tree refers into the text: the arena keeps a copy as long as the tree.
  const std::string_view kept = memory.copy(text);
  require(kept.data() != nullptr, "the text fits in memory");
  conftree::conf_node* root = nullptr;
  require(conftree::conf_read(kept, memory, &root) == 0, "reading succeeds whatever the bytes");
  return root;
}

std::string write_conf_text(const conftree::conf_node* root) {
  std::string text;
  const auto sink = [&](std::string_view piece) {
    text.append(piece);
    return 0;
  };
  require(conftree::conf_write(sink, -1, root, "fuzz.conf") == 0, "writing a tree succeeds");
  return text;
}

bool same_conf_tree(const conftree::conf_node* a, const conftree::conf_node* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->name != b->name || a->args != b->args) return false;
    if (a->is_section != b->is_section || !same_conf_tree(a->child, b->child)) return false;
  }
  // Both are null only when the sibling lists ended together: two nodes against three leave b set
  // and give false.
  return a == nullptr && b == nullptr;
}

}  // namespace fuzz

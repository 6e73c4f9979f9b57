/*
 * Keeps two views of the top level in step: the linked list, which holds the file order, and a map
 * from name to nodes. Changes relink the list first and then adjust the map. A map key points into
 * the name of the first node entered under it, so that text must stay alive and unchanged even
 * after the node is removed.
 */
#include "conf_index.h"

#include <algorithm>

#include "conf_tree.h"

namespace web {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Folds capitals before mixing, so "Listen" and "LISTEN" hash alike, as name_equal requires.
std::size_t conf_index::name_hash::operator()(std::string_view name) const {
  std::size_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool conf_index::name_equal::operator()(std::string_view a, std::string_view b) const { return conf_same_name(a, b); }

bool conf_index::indexed(std::string_view name) { return !name.empty() && name[0] != '#' && !is_space(name[0]); }

conf_index::conf_index(conf_node** root) : root_(root) {
  for (conf_node* node = *root; node != nullptr; node = node->next) {
    if (indexed(node->name)) names_[node->name].push_back(node);
    tail_ = node;
  }
}

const std::vector<conf_node*>& conf_index::occurrences(std::string_view name) {
  if (indexed(name)) {
    static const std::vector<conf_node*> none;
    const auto found = names_.find(name);
    return found != names_.end() ? found->second : none;
  }
  // One buffer serves every name outside the index, so the next such lookup overwrites this
  // answer.
  walked_.clear();
  for (conf_node* node = *root_; node != nullptr; node = node->next) {
    if (conf_same_name(node->name, name)) walked_.push_back(node);
  }
  return walked_;
}

void conf_index::append(conf_node* node) {
  if (tail_ == nullptr) {
    *root_ = node;
    node->prev = nullptr;
    node->next = nullptr;
    tail_ = node;
    if (indexed(node->name)) names_[node->name].push_back(node);
    return;
  }
  insert_after(tail_, node);
}

void conf_index::insert_after(conf_node* after, conf_node* node) {
  node->next = after->next;
  node->prev = after;
  if (after->next != nullptr) after->next->prev = node;
  after->next = node;
  if (tail_ == after) tail_ = node;
  // Adding at the end keeps file order only because `after` is the last occurrence.
  if (indexed(node->name)) names_[node->name].push_back(node);
}

void conf_index::unlink(conf_node* node) {
  if (*root_ == node) *root_ = node->next;
  if (node->prev != nullptr && node->prev->next == node) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  // Removing the sole node leaves tail_ null, which sends the next append down its empty-tree
  // branch.
  if (tail_ == node) tail_ = node->prev;
}

void conf_index::remove(conf_node* node) {
  unlink(node);
  if (!indexed(node->name)) return;
  const auto found = names_.find(node->name);
  if (found == names_.end()) return;
  auto& list = found->second;
  // Searched from the end: removals are mostly of the last occurrence.
  const auto at = std::find(list.rbegin(), list.rend(), node);
  // A reverse iterator's base lies one past its element: for the last of three, next(at).base() is
  // index 2.
  if (at != list.rend()) list.erase(std::next(at).base());
}

}  // namespace web

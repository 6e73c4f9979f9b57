/*
 * Finds the top-level nodes of a directive name through a hash map, and those with given arguments
 * through groups keyed by the decoded value. The groups of a name are built at the first lookup by
 * value and kept up to date from then on. Names that are not indexed are found by walking the list
 * each time. Links, arguments, maps and the remembered tail change together here, so a node
 * changed behind the index leaves it stale. Returned lists refer to internal storage that a later
 * call may change.
 */
#include "conftree/conf_index.h"

#include <algorithm>
#include <functional>

#include "conftree/conf_tree.h"

namespace conftree {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::size_t conf_index::name_hash::operator()(std::string_view name) const {
  std::size_t hash = 14695981039346656037ull;
  for (const char c : name) {
    // Folding A-Z keeps the hash in step with name_equal: "Listen" and "LISTEN" compare equal, so
    // they must hash alike.
    hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool conf_index::name_equal::operator()(std::string_view a, std::string_view b) const { return conf_same_name(a, b); }

// Containers and blank lines have an empty name and comments start with '#', so none of them
// enters the map.
bool conf_index::indexed(std::string_view name) { return !name.empty() && name[0] != '#' && !is_space(name[0]); }

conf_index::conf_index(conf_node** root) : root_(root) {
  for (conf_node* node = *root; node != nullptr; node = node->next) {
    if (indexed(node->name)) names_[node->name].nodes.push_back(node);
    tail_ = node;
  }
}

conf_index::name_entry* conf_index::entry(std::string_view name) {
  const auto found = names_.find(name);
  return found != names_.end() ? &found->second : nullptr;
}

// The result refers to the shared key_ and holds only until the next call; a caller that needs it
// longer must copy it.
const std::string& conf_index::key_of(std::string_view args) {
  conf_value_key(args, key_);
  return key_;
}

// Once grouped is set, each change to this name must also update by_value, since the groups are
// not built a second time.
std::unordered_map<std::string, conf_index::node_list>& conf_index::groups(name_entry& entry) {
  if (!entry.grouped) {
    for (conf_node* node : entry.nodes) entry.by_value[key_of(node->args)].push_back(node);
    entry.grouped = true;
  }
  return entry.by_value;
}

// Searched from the end: removals are mostly of the last occurrence.
void conf_index::drop(node_list& list, const conf_node* node) {
  const auto at = std::find(list.rbegin(), list.rend(), node);
  // A reverse iterator's base() lies one element further on, so stepping once more first yields
  // the element found.
  if (at != list.rend()) list.erase(std::next(at).base());
}

// The occurrences of a name that is not indexed, found by walking the list.
const conf_index::node_list& conf_index::walk(std::string_view name, std::string_view value, bool by_value) {
  walked_.clear();
  // A copy, because key_of overwrites key_ for every node compared in the loop.
  const std::string wanted = by_value ? key_of(value) : std::string();
  for (conf_node* node = *root_; node != nullptr; node = node->next) {
    if (!conf_same_name(node->name, name)) continue;
    if (!by_value || key_of(node->args) == wanted) walked_.push_back(node);
  }
  return walked_;
}

const std::vector<conf_node*>& conf_index::occurrences(std::string_view name) {
  static const node_list none;
  if (!indexed(name)) return walk(name, {}, false);
  const name_entry* found = entry(name);
  return found != nullptr ? found->nodes : none;
}

const std::vector<conf_node*>& conf_index::occurrences(std::string_view name, std::string_view value) {
  static const node_list none;
  if (!indexed(name)) return walk(name, value, true);
  name_entry* found = entry(name);
  if (found == nullptr) return none;
  auto& by_value = groups(*found);
  const auto group = by_value.find(key_of(value));
  return group != by_value.end() ? group->second : none;
}

void conf_index::link_index(conf_node* node) {
  if (!indexed(node->name)) return;
  name_entry& named = names_[node->name];
  // Added at the end, so the list stays in file order only if the node is placed after the last
  // occurrence of its name.
  named.nodes.push_back(node);
  if (named.grouped) named.by_value[key_of(node->args)].push_back(node);
}

void conf_index::append(conf_node* node) {
  if (tail_ == nullptr) {
    *root_ = node;
    node->prev = nullptr;
    node->next = nullptr;
    tail_ = node;
    link_index(node);
    return;
  }
  insert_after(tail_, node);
}

void conf_index::insert_after(conf_node* after, conf_node* node) {
  node->next = after->next;
  node->prev = after;
  if (after->next != nullptr) after->next->prev = node;
  after->next = node;
  // Without this, the next append would link its node in the middle of the list.
  if (tail_ == after) tail_ = node;
  link_index(node);
}

void conf_index::set_args(conf_node* node, std::string_view args) {
  name_entry* named = indexed(node->name) ? entry(node->name) : nullptr;
  if (named == nullptr || !named->grouped) {
    node->args = args;
    return;
  }
  // Must run before the assignment: ungroup finds the old group by the arguments the node still
  // has.
  ungroup(*named, node);
  node->args = args;
  named->by_value[key_of(args)].push_back(node);
}

void conf_index::set_args(std::string_view name, std::string_view value, std::string_view args) {
  if (!indexed(name)) {
    for (conf_node* node : walk(name, value, true)) node->args = args;
    return;
  }
  name_entry* named = entry(name);
  if (named == nullptr) return;
  // The whole group moves to the key of the new arguments.
  const node_list moved = take_group(*named, value);
  // Besides saving work, this keeps an empty group from being created under the new key.
  if (moved.empty()) return;
  for (conf_node* node : moved) node->args = args;
  // The old group is already out of the map, so new arguments with the same key as the old ones
  // simply get a fresh list.
  node_list& target = named->by_value[key_of(args)];
  target.insert(target.end(), moved.begin(), moved.end());
}

void conf_index::ungroup(name_entry& named, const conf_node* node) {
  const auto group = named.by_value.find(key_of(node->args));
  if (group == named.by_value.end()) return;
  drop(group->second, node);
  if (group->second.empty()) named.by_value.erase(group);
}

conf_index::node_list conf_index::take_group(name_entry& named, std::string_view value) {
  auto& by_value = groups(named);
  const auto group = by_value.find(key_of(value));
  if (group == by_value.end()) return {};
  node_list taken = std::move(group->second);
  by_value.erase(group);
  return taken;
}

void conf_index::unlink(conf_node* node) {
  if (*root_ == node) *root_ = node->next;
  // The first node of a section body has its container as prev, whose next is not this node; the
  // test leaves such a link alone.
  if (node->prev != nullptr && node->prev->next == node) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  if (tail_ == node) tail_ = node->prev;
}

void conf_index::remove(conf_node* node) {
  unlink(node);
  // The node keeps its name and arguments after unlinking, and both are needed here to find its
  // entry and group.
  name_entry* named = indexed(node->name) ? entry(node->name) : nullptr;
  if (named == nullptr) return;
  drop(named->nodes, node);
  if (named->grouped) ungroup(*named, node);
}

void conf_index::remove(std::string_view name, std::string_view value) {
  if (!indexed(name)) {
    const node_list found = walk(name, value, true);
    for (conf_node* node : found) unlink(node);
    return;
  }
  name_entry* named = entry(name);
  if (named == nullptr) return;
  node_list gone = take_group(*named, value);
  if (gone.empty()) return;
  for (conf_node* node : gone) unlink(node);
  // One pass keeps the survivors in file order.
  std::sort(gone.begin(), gone.end(), std::less<>());
  std::erase_if(named->nodes,
                [&](conf_node* node) { return std::binary_search(gone.begin(), gone.end(), node, std::less<>()); });
}

}  // namespace conftree

// The top level of a configuration tree indexed by directive name, so that
// an operation on a name reaches its occurrences directly instead of walking
// the whole list. The index is kept true through every change made through
// it: appends, insertions after an occurrence, new arguments and removals.
// Names are matched as the configuration matches them (ASCII letters without
// regard to case). Comment and blank lines are left out of the index: a name
// that could only match them (empty, or starting with '#' or whitespace) is
// looked up by walking the list.
//
// A name's occurrences are also grouped by their arguments' value key
// (conf_value_key), built the first time the name is looked up by value:
// each value is decoded once, and an edit or delete by value on a name that
// occurs once per site reaches its few matches without comparing against
// every site's directive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conftree/conf_node.h"

namespace conftree {

class conf_index {
 public:
  // Indexes the top level that *root heads; changes relink *root.
  explicit conf_index(conf_node** root);

  // The top-level nodes with the name, in file order. Valid until the next
  // change.
  const std::vector<conf_node*>& occurrences(std::string_view name);
  // Those of them whose arguments equal `value` word by word
  // (conf_values_equal), in no set order. Valid until the next change.
  const std::vector<conf_node*>& occurrences(std::string_view name, std::string_view value);

  // Links a node at the end of the top level (or as the root of an empty tree).
  void append(conf_node* node);
  // Links a node directly after `after`, which must be the last occurrence
  // of the node's name or, when it has none, the last node of the top level.
  void insert_after(conf_node* after, conf_node* node);
  // Gives a top-level node new arguments (which must outlive the tree).
  void set_args(conf_node* node, std::string_view args);
  // Gives every occurrence of the name whose arguments equal `value` the
  // arguments `args`.
  void set_args(std::string_view name, std::string_view value, std::string_view args);
  // Unlinks a top-level node.
  void remove(conf_node* node);
  // Unlinks every occurrence of the name whose arguments equal `value`.
  void remove(std::string_view name, std::string_view value);
  // Unlinks every occurrence of the name for which `chosen` is true, in one
  // pass over its occurrences.
  template <typename Predicate>
  void remove_if(std::string_view name, Predicate chosen);
  conf_node* tail() const { return tail_; }

 private:
  struct name_hash {
    std::size_t operator()(std::string_view name) const;
  };
  struct name_equal {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using node_list = std::vector<conf_node*>;
  struct name_entry {
    node_list nodes;                                      // in file order
    std::unordered_map<std::string, node_list> by_value;  // by value key, once `grouped`
    bool grouped = false;
  };
  static bool indexed(std::string_view name);
  void unlink(conf_node* node);
  void link_index(conf_node* node);
  name_entry* entry(std::string_view name);
  // The entry's occurrences grouped by value key, grouping them first when
  // this is the name's first lookup by value.
  std::unordered_map<std::string, node_list>& groups(name_entry& entry);
  const std::string& key_of(std::string_view args);
  static void drop(node_list& list, const conf_node* node);
  // Takes `node` out of the group of its present arguments (a grouped entry).
  void ungroup(name_entry& entry, const conf_node* node);
  // Takes the whole group of `value` out of the entry's groups (empty when
  // there is none).
  node_list take_group(name_entry& entry, std::string_view value);
  const node_list& walk(std::string_view name, std::string_view value, bool by_value);

  conf_node** root_;
  conf_node* tail_ = nullptr;
  std::unordered_map<std::string_view, name_entry, name_hash, name_equal> names_;
  node_list walked_;  // the answer for a name that is not indexed
  std::string key_;   // scratch for value keys
};

template <typename Predicate>
void conf_index::remove_if(std::string_view name, Predicate chosen) {
  if (!indexed(name)) {
    const node_list found = occurrences(name);
    for (conf_node* node : found) {
      if (chosen(node)) unlink(node);
    }
    return;
  }
  name_entry* found = entry(name);
  if (found == nullptr) return;
  auto& list = found->nodes;
  std::size_t kept = 0;
  for (conf_node* node : list) {
    if (chosen(node)) {
      unlink(node);
    } else {
      list[kept++] = node;
    }
  }
  list.resize(kept);
  // Regrouped on the next lookup by value: cheaper than following each
  // removal here.
  found->by_value.clear();
  found->grouped = false;
}

}  // namespace conftree

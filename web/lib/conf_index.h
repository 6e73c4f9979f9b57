// The top level of a configuration tree indexed by directive name, so that
// an operation on a name reaches its occurrences directly instead of walking
// the whole list. The index is kept true through every change made through
// it: appends, insertions after an occurrence and removals. Names are
// matched as the configuration matches them (ASCII letters without regard
// to case). Comment and blank lines are left out of the index: a name that
// could only match them (empty, or starting with '#' or whitespace) is
// looked up by walking the list.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conf_node.h"

namespace web {

class conf_index {
 public:
  // Indexes the top level that *root heads; changes relink *root.
  explicit conf_index(conf_node** root);

  // The top-level nodes with the name, in file order. Valid until the next
  // change.
  const std::vector<conf_node*>& occurrences(std::string_view name);

  // Links a node at the end of the top level (or as the root of an empty tree).
  void append(conf_node* node);
  // Links a node directly after `after`, which must be the last occurrence
  // of the node's name or, when it has none, the last node of the top level.
  void insert_after(conf_node* after, conf_node* node);
  // Unlinks a top-level node.
  void remove(conf_node* node);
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
  static bool indexed(std::string_view name);
  void unlink(conf_node* node);

  conf_node** root_;
  conf_node* tail_ = nullptr;
  std::unordered_map<std::string_view, std::vector<conf_node*>, name_hash, name_equal> names_;
  std::vector<conf_node*> walked_;  // the answer for a name that is not indexed
};

template <typename Predicate>
void conf_index::remove_if(std::string_view name, Predicate chosen) {
  if (!indexed(name)) {
    const std::vector<conf_node*> found = occurrences(name);
    for (conf_node* node : found) {
      if (chosen(node)) unlink(node);
    }
    return;
  }
  const auto found = names_.find(name);
  if (found == names_.end()) return;
  auto& list = found->second;
  std::size_t kept = 0;
  for (conf_node* node : list) {
    if (chosen(node)) {
      unlink(node);
    } else {
      list[kept++] = node;
    }
  }
  list.resize(kept);
}

}  // namespace web

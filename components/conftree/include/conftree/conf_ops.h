// Directive operations on the top level of a configuration tree (sections
// are never searched).
#pragma once

#include <string>
#include <string_view>

#include "conftree/conf_index.h"
#include "conftree/conf_node.h"

namespace conftree {

// 0 equal, 1 different, -1 out of memory: word by word, so quoting and
// spacing do not matter.
int conf_values_equal(arena& memory, std::string_view a, std::string_view b);

// The operations on an indexed top level (conf_index.h), for a run of many
// operations on one tree; each keeps the index true.

// Appends "<name>=<args>" lines (each ending in a line feed) to `out`: 0, or
// 3 when memory runs out.
int conf_view(arena& memory, conf_index& index, int multi, std::string_view name, std::string& out);
// 0, or -1 when memory runs out.
int conf_edit(arena& memory, conf_index& index, int multi, std::string_view name, std::string_view match,
              std::string_view new_args);
int conf_delete(arena& memory, conf_index& index, int multi, std::string_view name, std::string_view match);
// 0 (added, *modified set; or already present), 3 out of memory, 4 the
// nickname is empty or the pair is not a default.
int conf_add_default(arena& memory, conf_index& index, std::string_view name, std::string_view nickname, int* modified);

// The same on a bare tree, for a single operation.
int conf_view(arena& memory, const conf_node* root, int multi, std::string_view name, std::string& out);
int conf_edit(arena& memory, conf_node** root, int multi, std::string_view name, std::string_view match,
              std::string_view new_args);
int conf_delete(arena& memory, conf_node** root, int multi, std::string_view name, std::string_view match);
int conf_add_default(arena& memory, conf_node** root, std::string_view name, std::string_view nickname, int* modified);

int conf_is_multi(std::string_view name);

}  // namespace conftree

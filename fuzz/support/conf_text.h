// rovedo.conf trees from and to memory, and tree equality, for the two
// configuration targets.
#pragma once

#include <string>
#include <string_view>

#include "conftree/conf_node.h"

namespace fuzz {

// Reads the bytes into a tree (reading must succeed whatever they are).
conftree::conf_node* read_conf_text(std::string_view text, conftree::arena& memory);
// The whole tree as the writer writes it (which must succeed).
std::string write_conf_text(const conftree::conf_node* root);
// Same names, arguments and sections, node by node.
bool same_conf_tree(const conftree::conf_node* a, const conftree::conf_node* b);

}  // namespace fuzz

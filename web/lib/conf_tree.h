// Reading a configuration file into the tree and writing the tree back:
// every line, comment and blank line keeps its place; whitespace and
// indentation are normalised (eight blanks per section level).
#pragma once

#include <cstdio>
#include <string>

#include "conf_node.h"

namespace web {

// Builds the tree of an open file: 0 (an empty file gives an empty tree),
// -1 when memory runs out.
int conf_read(std::FILE* file, arena& memory, conf_node** root);

// Writes a tree (depth -1 for a whole file): 0, -1 a write failed, -2 a
// flush failed, -3 memory ran out. `path` is for the caller's messages.
int conf_write(std::FILE* file, int depth, const conf_node* root, const char* path);

// The next word of a text by the word rules (quotes, backslash escapes),
// skipping the whitespace after it; null when memory runs out.
char* conf_next_word(arena& memory, const char** cursor);

// The texts joined into one arena string; the list ends with a null.
char* conf_concat(arena& memory, const char* first, ...);

// The closer of a section opener ("<Directory" -> "</Directory>"), or null
// when the name opens no section (compared without regard to case).
const char* conf_section_closer(const char* name);

}  // namespace web

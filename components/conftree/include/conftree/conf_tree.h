// Reading a configuration file into the tree and writing the tree back:
// every line, comment and blank line keeps its place; whitespace and
// indentation are normalised (eight blanks per section level). What the
// writer writes reads back to the same tree.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "conftree/conf_node.h"

namespace conftree {

// Builds the tree of a file's whole text: 0 (an empty text gives an empty
// tree), -1 when memory runs out. The tree refers into `text`, which must
// outlive it (the caller keeps it in the same arena).
int conf_read(std::string_view text, arena& memory, conf_node** root);

// Receives the written text in pieces: 0, -1 when writing failed, -2 when
// flushing failed.
using conf_sink = std::function<int(std::string_view)>;

// Writes a tree (depth -1 for a whole file) to the sink in pieces of about
// 64 KiB: 0, or the sink's -1 or -2, or -3 when memory runs out. `path` is
// for the caller's messages.
int conf_write(const conf_sink& sink, int depth, const conf_node* root, const char* path);

// The next word of a text by the word rules (quotes, backslash escapes),
// skipping the whitespace after it and advancing `cursor`. The word refers
// into the text when it needs no unescaping, else into the arena; false when
// memory runs out.
bool conf_next_word(arena& memory, std::string_view& cursor, std::string_view& word);
// The same word decoded into `word` (no arena).
void conf_decode_word(std::string_view& cursor, std::string& word);

// The arguments reduced to what comparing them word by word sees: the
// decoded words up to the first empty one. Two arguments compare equal
// (conf_values_equal) exactly when their keys are the same bytes; empty
// arguments have the empty key, which no other arguments have.
void conf_value_key(std::string_view args, std::string& key);

// The texts joined into one arena string; null data when memory runs out.
std::string_view conf_concat(arena& memory, std::initializer_list<std::string_view> parts);

// The closer of a section opener ("<Directory" -> "</Directory>"), or an
// empty view when the name opens no section (compared without regard to case).
std::string_view conf_section_closer(std::string_view name);

// Names compared as the configuration compares them: ASCII letters without
// regard to case, every other byte exactly.
bool conf_same_name(std::string_view a, std::string_view b);

}  // namespace conftree

/*
 * Reads a configuration file into a tree of nodes and writes such a tree back as text. conf_read
 * joins continued lines, splits each directive into name and arguments, and nests sections by
 * means of a stack of open ones. A section becomes a container node whose child list starts with
 * the opening line and ends with the closing one, and the writer relies on that shape to indent.
 * Nodes come from the caller's arena, so the tree lives no longer than the arena does.
 */
#include "conf_tree.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace web {
namespace {

constexpr std::size_t line_buffer = 8192;

struct section_kind {
  const char* opener;
  const char* closer;
};

// Openers carry no '>' because they are compared with the first word of a line: `<Files "a">`
// gives `<Files`.
constexpr section_kind sections[] = {
    {"<Directory", "</Directory>"},
    {"<DirectoryMatch", "</DirectoryMatch>"},
    {"<Files", "</Files>"},
    {"<FilesMatch", "</FilesMatch>"},
    {"<IfModule", "</IfModule>"},
    {"<Limit", "</Limit>"},
    {"<Location", "</Location>"},
    {"<LocationMatch", "</LocationMatch>"},
    {"<VirtualHost", "</VirtualHost>"},
};

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads one logical line (continuations joined); false at the end of the file.
bool read_logical_line(std::FILE* file, std::string& line) {
  char buffer[line_buffer];
  std::size_t used = 0;
  bool any = false;
  for (;;) {
    if (std::fgets(buffer + used, static_cast<int>(line_buffer - used), file) == nullptr) {
      if (!any) return false;
      break;  // a continuation at the end of the file: keep what was read
    }
    any = true;
    std::size_t length = used + std::strlen(buffer + used);
    // Either the file's last line has no line feed or the buffer is full. In the second case the
    // rest is returned by the next call as a line of its own.
    if (length == 0 || buffer[length - 1] != '\n') {
      used = length;
      break;
    }
    --length;  // the line feed
    if (length > used && buffer[length - 1] == '\r') --length;
    // One backslash at the end joins the next line: `a \` followed by `b` gives `a b`. Two stand
    // for a literal backslash and join nothing, so `a\\` becomes `a\`.
    const bool one_backslash = length > 0 && buffer[length - 1] == '\\' && !(length > 1 && buffer[length - 2] == '\\');
    const bool two_backslashes = length > 1 && buffer[length - 1] == '\\' && buffer[length - 2] == '\\';
    if (one_backslash && length - 1 < line_buffer - 1) {
      used = length - 1;  // the next line goes where the backslash stood
      buffer[used] = '\0';
      continue;
    }
    if (two_backslashes) --length;
    used = length;
    break;
  }
  std::size_t end = used;
  while (end > 0 && is_space(buffer[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && is_space(buffer[start])) ++start;
  // A comment keeps its leading whitespace, since the writer adds no indentation to comments.
  if (start < end && buffer[start] == '#') start = 0;
  line.assign(buffer + start, end - start);
  return true;
}

struct open_section {
  conf_node* container;
  const section_kind* kind;
  // Starts as the opener and is never null, so linking needs no check for an empty body.
  conf_node* last;  // the last node of the body so far
};

const section_kind* kind_of(const char* name) {
  for (const auto& kind : sections) {
    if (strcasecmp(name, kind.opener) == 0) return &kind;
  }
  return nullptr;
}

std::string indentation(int level) { return std::string(level > 0 ? 8 * static_cast<std::size_t>(level) : 0, ' '); }

// Flushes after each line, so a failed write shows at once: -1 comes from fputs, -2 from the
// flush.
int write_line(std::FILE* file, const std::string& text) {
  if (std::fputs(text.c_str(), file) < 0) return -1;
  if (std::fflush(file) != 0) return -2;
  return 0;
}

int write_list(std::FILE* file, const conf_node* list, int level) {
  // In a section's list the first node is the opener, which tells the loop below which two names
  // frame the body.
  const section_kind* kind = list != nullptr ? kind_of(list->name) : nullptr;
  for (const conf_node* node = list; node != nullptr; node = node->next) {
    // A container has no line of its own; its child list holds the opener and closer too.
    if (node->child != nullptr) {
      if (const int result = write_list(file, node->child, level + 1); result != 0) return result;
      continue;
    }
    if (node->is_section != 0) continue;
    std::string text;
    // Comment lines (whatever their own indentation) and blank lines get none.
    const char* first = node->name;
    while (is_space(*first)) ++first;
    const bool directive = *first != '\0' && *first != '#';
    if (directive) {
      // The frame stands one level out from its body: at level 1 `<Files` starts at column 0 and
      // the directives inside after 8 spaces.
      const bool frame =
          kind != nullptr && (strcasecmp(node->name, kind->opener) == 0 || strcasecmp(node->name, kind->closer) == 0);
      text = indentation(frame ? level - 1 : level);
    }
    text += node->name;
    const char* args = node->args;
    while (is_space(*args)) ++args;
    if (*args != '\0') {
      text += ' ';
      text += args;
    }
    text += '\n';
    if (const int result = write_line(file, text); result != 0) return result;
  }
  return 0;
}

}  // namespace

const char* conf_section_closer(const char* name) {
  const section_kind* kind = kind_of(name);
  return kind != nullptr ? kind->closer : nullptr;
}

// Takes one word and moves the cursor to the start of the next. From `"a \"b\"" c` it returns `a
// "b"` and leaves the cursor at `c`. Outside quotes only a doubled backslash is reduced, and a
// quote never closed runs to the end of the text.
char* conf_next_word(arena& memory, const char** cursor) {
  const char* at = *cursor;
  while (is_space(*at)) ++at;
  std::string word;
  if (*at == '"' || *at == '\'') {
    const char quote = *at++;
    while (*at != '\0' && *at != quote) {
      if (*at == '\\' && (at[1] == quote || at[1] == '\\')) ++at;
      word += *at++;
    }
    if (*at == quote) ++at;
  } else {
    while (*at != '\0' && !is_space(*at)) {
      if (*at == '\\' && at[1] == '\\') ++at;
      word += *at++;
    }
  }
  while (is_space(*at)) ++at;
  *cursor = at;
  return memory.copy(word.data(), word.size());
}

// The arguments must end with a null `const char*`; without it va_arg reads past the last one.
char* conf_concat(arena& memory, const char* first, ...) {
  std::string joined;
  va_list list;
  va_start(list, first);
  for (const char* part = first; part != nullptr; part = va_arg(list, const char*)) joined += part;
  va_end(list);
  return memory.copy(joined.data(), joined.size());
}

// Returns 0 at the end of the file, or -1 when the arena yields no node or text; *root may then
// head the part already read.
int conf_read(std::FILE* file, arena& memory, conf_node** root) {
  *root = nullptr;
  conf_node* last = nullptr;  // the last node of the top level
  std::vector<open_section> open;
  std::string line;
  // Appends to the innermost open section, or to the top level when none is open.
  const auto link = [&](conf_node* node) {
    node->prev = open.empty() ? last : open.back().last;
    if (!open.empty()) {
      open.back().last->next = node;
      open.back().last = node;
    } else {
      if (last == nullptr) {
        *root = node;
      } else {
        last->next = node;
      }
      last = node;
    }
  };
  while (read_logical_line(file, line)) {
    conf_node* node = memory.node();
    if (node == nullptr) return -1;
    const std::size_t first = line.find_first_not_of(" \t\f\v\r\n");
    const bool comment = first != std::string::npos && line[first] == '#';
    if (!line.empty() && !comment) {
      const char* cursor = line.c_str();
      node->name = conf_next_word(memory, &cursor);
      if (node->name == nullptr) return -1;
      if (*cursor != '\0') node->args = memory.copy(cursor, std::strlen(cursor));
    } else if (!line.empty()) {
      // A comment goes whole into the name. A blank line still gets a node, so both keep their
      // place when the tree is written.
      node->name = memory.copy(line.data(), line.size());
    }
    if (node->name == nullptr || node->args == nullptr) return -1;
    if (const section_kind* kind = kind_of(node->name)) {
      conf_node* opener = node;
      conf_node* container = memory.node();
      if (container == nullptr) return -1;
      container->is_section = 1;
      // Text after the last '>' is dropped: arguments `"a"> x` become `"a">`.
      const char* close = std::strrchr(opener->args, '>');
      if (close != nullptr)
        opener->args = memory.copy(opener->args, static_cast<std::size_t>(close - opener->args + 1));
      if (opener->args == nullptr) return -1;
      // Linked before the section is pushed, so the container lands in the surrounding list. The
      // opener's prev then leads back to the container.
      link(container);
      container->child = opener;
      opener->prev = container;
      open.push_back({container, kind, opener});
      continue;
    }
    // Only the innermost section can be closed; any other closing line stays an ordinary node. The
    // section is popped after linking, so that its closer still falls inside it.
    const bool closes = !open.empty() && strcasecmp(node->name, open.back().kind->closer) == 0;
    link(node);
    if (closes) open.pop_back();
  }
  // Sections left open get their closers from the inside out: `</Files>` first, then
  // `</VirtualHost>` around it.
  while (!open.empty()) {
    conf_node* closer = memory.node();
    if (closer == nullptr) return -1;
    closer->name = open.back().kind->closer;
    closer->prev = open.back().last;
    open.back().last->next = closer;
    open.pop_back();
  }
  return 0;
}

// The top level is written at depth + 1, so a depth of -1 puts it at the left margin and 0 indents
// it by 8 spaces.
int conf_write(std::FILE* file, int depth, const conf_node* root, const char* /*path*/) {
  return write_list(file, root, depth + 1);
}

}  // namespace web

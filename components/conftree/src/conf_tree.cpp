#include "conftree/conf_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "conftree/line_reader.h"

namespace conftree {
namespace {

struct section_kind {
  std::string_view opener;
  std::string_view closer;
};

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

constexpr std::size_t write_piece = std::size_t{64} * 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view skip_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  return text.substr(at);
}

const section_kind* kind_of(std::string_view name) {
  if (name.empty() || name[0] != '<') return nullptr;
  for (const auto& kind : sections) {
    if (conf_same_name(name, kind.opener)) return &kind;
  }
  return nullptr;
}

// One logical line: continuations joined (in `joined`), a doubled final
// backslash reduced to one, trailing whitespace removed, and leading
// whitespace too unless the line is a comment. False at the end of the text.
// `lines` counts the physical lines ended so far (for messages naming a line).
bool read_logical_line(line_reader& in, std::string& joined, std::string_view& line, bool& in_joined, int& lines) {
  physical_line part;
  if (!in.next(part)) return false;
  lines += part.ended ? 1 : 0;
  std::string_view buffer = part.text;
  in_joined = false;
  while (part.ended) {
    const std::size_t length = buffer.size();
    const bool backslash = length > 0 && buffer[length - 1] == '\\';
    const bool doubled = backslash && length > 1 && buffer[length - 2] == '\\';
    if (!backslash) break;
    if (doubled) {
      buffer.remove_suffix(1);
      break;
    }
    // The next physical line goes where the backslash stood.
    const std::size_t used = length - 1;
    if (!in_joined) joined.assign(buffer.data(), used);
    joined.resize(used);
    in_joined = true;
    if (!in.next(part, max_line_length - used)) {
      part.ended = false;  // a continuation at the end of the file: keep what was read
    } else {
      joined.append(part.text);
      lines += part.ended ? 1 : 0;
    }
    buffer = joined;
  }
  std::size_t end = buffer.size();
  while (end > 0 && is_space(buffer[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && is_space(buffer[start])) ++start;
  if (start < end && buffer[start] == '#') start = 0;
  line = buffer.substr(start, end - start);
  return true;
}

// The raw extent of the next word and whether it needs decoding.
struct word_extent {
  std::string_view inner;  // between the quotes, or the bare word
  bool escaped = false;
  char quote = 0;
};

word_extent scan_word(std::string_view& cursor) {
  std::string_view text = skip_space(cursor);
  word_extent word;
  std::size_t at = 0;
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
    word.quote = text[0];
    at = 1;
    while (at < text.size() && text[at] != word.quote) {
      if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == word.quote || text[at + 1] == '\\')) {
        word.escaped = true;
        ++at;
      }
      ++at;
    }
    word.inner = text.substr(1, at - 1);
    if (at < text.size()) ++at;  // the closing quote
  } else {
    while (at < text.size() && !is_space(text[at])) {
      if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
        word.escaped = true;
        ++at;
      }
      ++at;
    }
    word.inner = text.substr(0, at);
  }
  cursor = skip_space(text.substr(at));
  return word;
}

void decode(const word_extent& word, std::string& out) {
  out.clear();
  const std::string_view in = word.inner;
  for (std::size_t at = 0; at < in.size(); ++at) {
    if (in[at] == '\\' && at + 1 < in.size() && (in[at + 1] == '\\' || (word.quote != 0 && in[at + 1] == word.quote))) {
      ++at;
    }
    out += in[at];
  }
}

// Builds the text of the tree in pieces handed to the sink.
class tree_writer {
 public:
  explicit tree_writer(const conf_sink& sink) : sink_(sink) { text_.reserve(write_piece + max_line_length + 64); }

  int write_list(const conf_node* list, int level);
  int finish();

 private:
  void put_line(const conf_node* node, int level, const section_kind* kind);
  bool put_name(std::string_view name, bool alone);

  const conf_sink& sink_;
  std::string text_;
  bool last_straddles_ = false;
};

// A name quoted with `quote`, escaping only what the word rules would
// otherwise take: the quote itself, and a backslash before a backslash, a
// quote or the closing quote. An open word (no closing quote) runs to the
// end of the line.
std::string quoted(std::string_view name, char quote, bool closed) {
  std::string out(1, quote);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool last = i + 1 == name.size();
    const bool escape =
        c == quote || (c == '\\' && ((last && closed) || (!last && (name[i + 1] == '\\' || name[i + 1] == quote))));
    if (escape) out += '\\';
    out += c;
  }
  if (closed) out += quote;
  return out;
}

// A written name must read back as itself: bare when the word rules leave
// it alone, otherwise in the shorter of its two quoted forms; a name alone
// on its line that would not fit is left open. True when quoted.
bool tree_writer::put_name(std::string_view name, bool alone) {
  bool bare = !name.empty() && name[0] != '"' && name[0] != '\'' && name[0] != '#' &&
              name.find("\\\\") == std::string_view::npos;
  for (std::size_t i = 0; bare && i < name.size(); ++i) bare = !is_space(name[i]);
  if (bare) {
    text_ += name;
    return false;
  }
  const auto shorter = [&](bool closed) {
    std::string doubled = quoted(name, '"', closed);
    std::string single = quoted(name, '\'', closed);
    return single.size() < doubled.size() ? single : doubled;
  };
  std::string written = shorter(true);
  if (alone && written.size() > max_line_length && !is_space(name.back())) written = shorter(false);
  text_ += written;
  return true;
}

void tree_writer::put_line(const conf_node* node, int level, const section_kind* kind) {
  const std::size_t start = text_.size();
  const std::string_view name = node->name;
  const std::string_view args = skip_space(node->args);
  const std::string_view unindented = skip_space(name);
  // A comment line is written as it was read; a quoted keyword that merely
  // looks like one is not.
  const bool comment = !unindented.empty() && unindented[0] == '#' && args.empty() && !is_space(name.back());
  if (comment) {
    text_ += name;
  } else if (!name.empty() || !args.empty()) {
    if (!name.empty()) {
      const bool frame = kind != nullptr && (conf_same_name(name, kind->opener) || conf_same_name(name, kind->closer));
      const int depth = frame ? level - 1 : level;
      // Deeper than a line holds, the indentation would only be dropped below.
      const std::size_t indentation = 8 * static_cast<std::size_t>(std::max(depth, 0));
      if (indentation <= max_line_length) text_.append(indentation, ' ');
    }
    const std::size_t indented = text_.size();
    const bool quoted_name = put_name(name, args.empty());
    if (!args.empty()) {
      // After a quoted name the blank is optional: it goes where the line
      // would not fit the reader's limit with it.
      if (!quoted_name || text_.size() - indented + 1 + args.size() <= max_line_length) text_ += ' ';
      text_ += args;
    }
    // Indentation is cosmetic: it is dropped where it would push the line
    // past the reader's limit.
    if (text_.size() - start > max_line_length && indented > start) text_.erase(start, indented - start);
  }
  // A final backslash would continue the line when read: doubled, it reads
  // back as one.
  const bool backslash = text_.size() > start && text_.back() == '\\';
  if (backslash) text_ += '\\';
  // When that added backslash falls alone past the reader's limit, it reads
  // as an empty line continued by the next one: harmless, except at the end.
  last_straddles_ = backslash && (text_.size() - start) % max_line_length == 1;
  text_ += '\n';
}

// Walks the tree with a stack of its own: a file may nest sections as deep
// as it has lines, deeper than the call stack goes.
int tree_writer::write_list(const conf_node* list, int level) {
  struct open_list {
    const conf_node* container;
    const section_kind* kind;
  };
  std::vector<open_list> open;
  const section_kind* kind = list != nullptr ? kind_of(list->name) : nullptr;
  for (const conf_node* node = list;;) {
    if (node == nullptr) {
      if (open.empty()) return 0;
      node = open.back().container->next;
      kind = open.back().kind;
      open.pop_back();
      --level;
      continue;
    }
    if (node->child != nullptr) {
      open.push_back({node, kind});
      node = node->child;
      kind = kind_of(node->name);
      ++level;
      continue;
    }
    if (node->is_section == 0) {
      if (text_.size() >= write_piece) {
        if (const int result = sink_(text_); result != 0) return result;
        text_.clear();
      }
      put_line(node, level, kind);
    }
    node = node->next;
  }
}

int tree_writer::finish() {
  // The last line of the file must not end in a continuation: without its
  // line end the doubled backslash is not needed.
  if (last_straddles_) text_.resize(text_.size() - 2);
  if (text_.empty()) return 0;
  return sink_(text_);
}

}  // namespace

bool conf_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view conf_section_closer(std::string_view name) {
  const section_kind* kind = kind_of(name);
  return kind != nullptr ? kind->closer : std::string_view();
}

bool conf_next_word(arena& memory, std::string_view& cursor, std::string_view& word) {
  const word_extent extent = scan_word(cursor);
  if (!extent.escaped) {
    word = extent.inner;
    return true;
  }
  std::string decoded;
  decode(extent, decoded);
  word = memory.copy(decoded);
  return word.data() != nullptr;
}

void conf_decode_word(std::string_view& cursor, std::string& word) {
  const word_extent extent = scan_word(cursor);
  if (extent.escaped) {
    decode(extent, word);
  } else {
    word.assign(extent.inner);
  }
}

void conf_value_key(std::string_view args, std::string& key) {
  key.clear();
  if (args.empty()) return;
  key += '=';  // arguments of only blanks have no words, yet are not empty
  std::string decoded;
  for (;;) {
    const word_extent word = scan_word(args);
    if (word.inner.empty()) return;
    std::string_view text = word.inner;
    if (word.escaped) {
      decode(word, decoded);
      text = decoded;
    }
    // Each word is led by its length, so the key splits back into the same
    // words whatever bytes they hold.
    key.append(std::to_string(text.size())).append(1, ':').append(text);
  }
}

std::string_view conf_concat(arena& memory, std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const auto part : parts) size += part.size();
  auto* joined = static_cast<char*>(memory.allocate(size + 1));
  if (joined == nullptr) return {};
  std::size_t at = 0;
  for (const auto part : parts) {
    if (!part.empty()) std::memcpy(joined + at, part.data(), part.size());
    at += part.size();
  }
  return {joined, size};
}

int conf_read(std::string_view text, arena& memory, conf_node** root) {
  struct open_section {
    const section_kind* kind;
    conf_node* last;  // the last node of the body so far
  };
  *root = nullptr;
  conf_node* last = nullptr;  // the last node of the top level
  std::vector<open_section> open;
  line_reader in(text);
  std::string joined;
  std::string_view line;
  bool in_joined = false;
  int lines = 0;
  int first_line = 1;
  const auto link = [&](conf_node* node) {
    conf_node*& tail = open.empty() ? last : open.back().last;
    node->prev = tail;
    if (tail == nullptr) {
      *root = node;
    } else {
      tail->next = node;
    }
    tail = node;
  };
  while (read_logical_line(in, joined, line, in_joined, lines)) {
    // A joined line lives in a scratch buffer: the tree keeps its own copy.
    if (in_joined && (line = memory.copy(line)).data() == nullptr) return -1;
    conf_node* node = memory.node();
    if (node == nullptr) return -1;
    node->line = first_line;
    first_line = lines + 1;
    // Only a comment keeps leading whitespace after the trimming.
    if (!line.empty() && (line[0] == '#' || is_space(line[0]))) {
      node->name = line;
    } else if (!line.empty()) {
      std::string_view cursor = line;
      if (!conf_next_word(memory, cursor, node->name)) return -1;
      if (!cursor.empty()) node->args = cursor;
    }
    if (const section_kind* kind = kind_of(node->name)) {
      conf_node* opener = node;
      conf_node* container = memory.node();
      if (container == nullptr) return -1;
      container->is_section = 1;
      const std::size_t close = opener->args.rfind('>');
      if (close != std::string_view::npos) opener->args = opener->args.substr(0, close + 1);
      link(container);
      container->child = opener;
      opener->prev = container;
      open.push_back({kind, opener});
      continue;
    }
    const bool closes = !open.empty() && conf_same_name(node->name, open.back().kind->closer);
    link(node);
    if (closes) open.pop_back();
  }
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

int conf_write(const conf_sink& sink, int depth, const conf_node* root, const char* /*path*/) {
  try {
    tree_writer writer(sink);
    if (const int result = writer.write_list(root, depth + 1); result != 0) return result;
    return writer.finish();
  } catch (const std::bad_alloc&) {
    return -3;
  }
}

}  // namespace conftree

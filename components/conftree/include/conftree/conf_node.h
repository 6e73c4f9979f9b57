// The configuration tree of a web server's rovedo.conf: one node per logical
// line; a section is a container node whose children are its opener line,
// its body and its closer line. Nodes and strings live in one arena that is
// released as a whole. Texts are byte strings with a length: a NUL inside a
// line is an ordinary byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace conftree {

struct conf_node {
  std::string_view name;  // keyword (comment: the whole line); "" for a blank line or a container
  std::string_view args;  // the rest of the line; "" when none
  conf_node* next;
  conf_node* child;  // a container's first child (its opener line)
  conf_node* prev;   // for the first node of a section body: the container
  std::int32_t is_section;
  std::int32_t line;  // the physical line the logical line began on; 0 for a closer the reader added
};

// Zero-filled memory carved from blocks of (request + 16) bytes rounded up
// to 4096; requests are rounded up to 8. Nothing is freed singly.
class arena {
 public:
  arena() = default;
  ~arena();
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;

  // Null when memory runs out.
  void* allocate(std::size_t size);
  // A NUL-terminated copy; null data when memory runs out.
  std::string_view copy(std::string_view text);
  conf_node* node();

  // The one empty string all empty fields refer to.
  static std::string_view empty();

 private:
  struct block {
    block* previous;
    std::size_t size;
    std::size_t used;
  };
  block* last_ = nullptr;
};

}  // namespace conftree

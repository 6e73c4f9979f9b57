#include "conf_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conf_tree.h"
#include "fuzz_support.h"

namespace fuzz {

web::conf_node* read_conf_text(const std::string& text, web::arena& memory) {
  std::FILE* in = text.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  require(in != nullptr, "the input can be opened as a file");
  web::conf_node* root = nullptr;
  const int rc = web::conf_read(in, memory, &root);
  std::fclose(in);
  require(rc == 0, "reading succeeds whatever the bytes");
  return root;
}

std::string write_conf_text(const web::conf_node* root) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  require(out != nullptr, "a memory stream opens");
  require(web::conf_write(out, -1, root, "fuzz.conf") == 0, "writing a tree succeeds");
  std::fclose(out);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

bool same_conf_tree(const web::conf_node* a, const web::conf_node* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (std::strcmp(a->name, b->name) != 0 || std::strcmp(a->args, b->args) != 0) return false;
    if (a->is_section != b->is_section || !same_conf_tree(a->child, b->child)) return false;
  }
  return a == nullptr && b == nullptr;
}

}  // namespace fuzz

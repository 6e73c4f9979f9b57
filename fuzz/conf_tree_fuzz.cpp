// rovedo.conf reading and writing: any bytes read into a tree without a
// crash, and what the writer makes of the tree reads back to the same tree
// (and writes out to the same bytes).
#include <string>

#include "conf_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  conftree::arena first_memory;
  const conftree::conf_node* first = fuzz::read_conf_text(fuzz::text_of(data, size), first_memory);
  const std::string written = fuzz::write_conf_text(first);

  conftree::arena second_memory;
  const conftree::conf_node* second = fuzz::read_conf_text(written, second_memory);
  fuzz::require(fuzz::same_conf_tree(first, second), "the written file reads back to the same tree");
  fuzz::require(fuzz::write_conf_text(second) == written, "writing is stable");
  return 0;
}

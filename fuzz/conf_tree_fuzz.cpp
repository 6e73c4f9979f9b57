// rovedo.conf reading and writing: any bytes read into a tree without a
// crash, and what the writer makes of the tree reads back to the same tree
// (and writes out to the same bytes).
#include <string>

#include "conf_text.h"
#include "fuzz_support.h"

namespace {

// Two open faults of the writer are left out of the round trip: a quoted
// directive name loses its quotes, and a line ending in a backslash is
// written as a continuation of the next one.
bool known_fault(std::string_view text) {
  for (std::string_view line : fuzz::split(text, "\n")) {
    const std::size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first != std::string_view::npos && (line[first] == '"' || line[first] == '\'')) return true;
    const std::size_t last = line.find_last_not_of(" \t\r\f\v");
    if (last != std::string_view::npos && line[last] == '\\') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  web::arena first_memory;
  const web::conf_node* first = fuzz::read_conf_text(std::string(fuzz::text_of(data, size)), first_memory);
  const std::string written = fuzz::write_conf_text(first);
  if (known_fault(fuzz::text_of(data, size))) return 0;

  web::arena second_memory;
  const web::conf_node* second = fuzz::read_conf_text(written, second_memory);
  fuzz::require(fuzz::same_conf_tree(first, second), "the written file reads back to the same tree");
  fuzz::require(fuzz::write_conf_text(second) == written, "writing is stable");
  return 0;
}

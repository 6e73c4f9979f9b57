/*
 * Runs btkilljob and passes a failed allocation to rti_memory_shortage.
 */
#include <new>

#include "btkilljob.h"
#include "message.h"

int main(int argc, char** argv) {
  try {
    return batch::run_btkilljob(argc, argv);
  } catch (const std::bad_alloc&) {
    batch::rti_memory_shortage("main");
  }
}

#include <new>

#include "btexecjob.h"
#include "message.h"
#include "winenv/pipe.h"
#include "winenv/process.h"

int main(int argc, char** argv) {
  winenv::ignore_broken_pipe_signal();            // a closed output stream must not skip the end step
  winenv::remove_pipes_on_termination_signals();  // Ctrl-C leaves no response pipe behind
  try {
    return batch::run_btexecjob(argc, argv);
  } catch (const std::bad_alloc&) {
    batch::rti_memory_shortage("main");
  }
}

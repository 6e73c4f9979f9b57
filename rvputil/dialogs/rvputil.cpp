// The program: the main dialog, then the run log's end.
#include "rvputil.h"

#include <new>

#include "dialogs.h"
#include "message_box.h"
#include "run_log.h"
#include "work_folders.h"

namespace rvputil {

int run_rvputil(std::string_view program_file) {
  Program program;
  try {
    run_main_dialog(program, program_file);
  } catch (const std::bad_alloc&) {
    show_error(text_not_enough_memory);
  }
  close_run_log();
  leave_run();
  return program.exit_status;
}

}  // namespace rvputil

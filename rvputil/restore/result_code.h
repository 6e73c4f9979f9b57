// The results of the component restore and of the uninstall: one set of
// numbers for both, since the uninstall hands a component's result on as
// its own, and the version records' checks end with the same ones.
#pragma once

namespace rvputil {

enum result_code : int {
  result_ok = 0,
  result_restart_needed = 1,  // done; replacements of files in use wait for the next restart
  result_failed = 2,
  result_out_of_memory = 81,
  result_missing = 82,        // a file, folder or value the metadata names is not there
  result_invalid = 83,        // the metadata does not read
  result_before_failed = 84,  // the unpatch library's before call failed
  result_after_failed = 85,   // the unpatch library's after call failed
};

}  // namespace rvputil

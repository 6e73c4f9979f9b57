// Stands in for the uninstall driver until it is part of the core library,
// so that the flow tests of the other operations link: it changes nothing
// and reports a failure. The uninstall flow tests are skipped meanwhile.
#include "uninstall.h"

namespace rvputil {

int unpatch_function(winenv::window_handle, int, int, const std::vector<std::string>&, const std::vector<std::string>&,
                     std::string&) {
  return unpatch_failed;
}

}  // namespace rvputil

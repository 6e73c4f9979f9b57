#include "rvputil.h"
#include "winenv/path.h"

int main() { return rvputil::run_rvputil(winenv::module_file_name()); }

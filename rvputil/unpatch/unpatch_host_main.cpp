// rvputil_unpatch_host: runs one unpatch library for rvputil (unpatch_host.h).
#include "unpatch_host.h"

int main(int argc, char** argv) { return rvputil::run_unpatch_host(argc - 1, argv + 1); }

/*
 * Passes the command line to run_pmxadmind and returns its exit status.
 */
#include "pmxadmind.h"

int main(int argc, char** argv) { return web::run_pmxadmind(argc, argv); }

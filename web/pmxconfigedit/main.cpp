/*
 * Passes the command line to run_pmxconfigedit and returns its exit status.
 */
#include "pmxconfigedit.h"

int main(int argc, char** argv) { return web::run_pmxconfigedit(argc, argv); }

/*
 * Passes the command line through and exits with the returned status.
 */
#include "pmxserveredit.h"

int main(int argc, char** argv) { return web::run_pmxserveredit(argc, argv); }

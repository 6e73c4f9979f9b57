#include "ipv6check.h"

int main() { return nuvix::run_nuvixipv6check(); }

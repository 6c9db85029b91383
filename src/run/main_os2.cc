/*
 * Passes the command line unchanged to tolvane_main, with kOs2Host as host.
 */
#include "run/tolvane_main.h"

int main(int argc, char** argv) { return tolvane::tolvane_main(tolvane::kOs2Host, argc, argv); }

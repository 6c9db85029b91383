/*
 * Runs tolvane_main with kDosHost; its return value becomes the exit status.
 */
#include "run/tolvane_main.h"

int main(int argc, char** argv) { return tolvane::tolvane_main(tolvane::kDosHost, argc, argv); }

/*
 * Passes the arguments to run_filter, whose result becomes the exit status.
 */
#include "driver/run_filter.h"

int main(int argc, char* argv[]) { return run_filter(argc, argv); }

/*
 * Hands the process to run_backend and exits with its status.
 */
#include "backend/run_backend.h"

int main(int argc, char* argv[]) { return run_backend(argc, argv); }

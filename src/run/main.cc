/*
 * Hands the command line to RunTrapped and exits with its status.
 */
#include "run/start.h"

int main(int argc, char* argv[]) { return run::RunTrapped(argc, argv); }

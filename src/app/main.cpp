/*
 * Passes the command line to runMain and returns its result.
 */
#include "app/run.h"

int main(int argc, char** argv) { return ragbox::app::runMain(argc, argv); }

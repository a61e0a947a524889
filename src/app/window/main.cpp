/*
 * Hands the command line to OrlaMain and returns its exit code.
 */
#include "orla/app/window/orla_main.h"

int main(int argc, char** argv) { return orla::OrlaMain(argc, argv); }

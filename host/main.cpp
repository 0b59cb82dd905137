// The `rarazo` command-line host.

#include <iostream>

#include "host/Cli.h"

int main(int argc, char** argv) { return runCli(argc, argv, std::cout, std::cerr); }

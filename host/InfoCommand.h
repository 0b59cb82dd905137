#pragma once

#include <ostream>

/// `rarazo info`: what this build is and what it runs on.
void printInfo(std::ostream& out);

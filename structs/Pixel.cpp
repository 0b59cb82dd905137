#include "structs/Pixel.h"

constinit const Pixel Pixel::ZERO(0, 0);

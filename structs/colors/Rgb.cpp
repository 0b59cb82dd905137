#include "structs/colors/Rgb.h"

constinit const Rgb Rgb::BLACK(0.f, 0.f, 0.f);
constinit const Rgb Rgb::WHITE(1.f, 1.f, 1.f);
constinit const Rgb Rgb::RED(1.f, 0.f, 0.f);
constinit const Rgb Rgb::GREEN(0.f, 1.f, 0.f);
constinit const Rgb Rgb::BLUE(0.f, 0.f, 1.f);

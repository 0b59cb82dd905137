#include "structs/colors/XYZ.h"

// RED, GREEN and BLUE depend on linRGB2XYZMatrix and are defined after it in ColorTransform.cpp.
constinit const XYZ XYZ::BLACK(0.f, 0.f, 0.f);
constinit const XYZ XYZ::WHITE(1.f, 1.f, 1.f);

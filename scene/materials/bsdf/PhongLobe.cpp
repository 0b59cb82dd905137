#include "scene/materials/bsdf/PhongLobe.h"

const float PhongLobe::SCALE_FACTOR =
    PhongLobe::MAX_PHONG_EXPONENT / std::pow(std::fabs(std::log(1e-7f)), PhongLobe::POW_FACTOR);

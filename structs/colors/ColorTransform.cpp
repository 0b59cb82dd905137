#include "structs/colors/ColorTransform.h"

#include <cmath>

#include "core/Exception.h"

// Initialisation order. Within one translation unit, variables with dynamic initialisation are
// initialised in the order of their definitions, so every matrix below is defined after the ones
// it is computed from, and XYZ::RED/GREEN/BLUE (declared in XYZ.h) are defined here, after
// linRGB2XYZMatrix, rather than in XYZ.cpp. The literal matrices and the constants they use
// (Rgb::RED.., AffineTm::IDENTITY) are constinit: fixed at compile time, they cannot be read
// before they are set, whatever order the other translation units initialise in.

constinit const AffineTm XYZ2linRGBMatrix(3.2406f, -1.5372f, -0.4986f, 0.f,  //
                                          -0.9689f, 1.8758f, 0.0415f, 0.f,   //
                                          0.0557f, -0.2040f, 1.0570f, 0.f);

namespace {
constinit const AffineTm cat02(0.7328f, 0.4296f, -0.1624f, 0.f,  //
                               -0.7036f, 1.6975f, 0.0061f, 0.f,  //
                               0.0030f, 0.0136f, 0.9834f, 0.f);
}  // namespace

constinit const AffineTm& XYZ2LMS = cat02;
const AffineTm LMS2XYZ = cat02.inverse();
const AffineTm linRGB2XYZMatrix = XYZ2linRGBMatrix.inverse();
const AffineTm linRGB2LMS = XYZ2LMS * linRGB2XYZMatrix;
const AffineTm LMS2linRGB = linRGB2LMS.inverse();

const XYZ XYZ::RED = linRGB2XYZMatrix * XYZ(1.f, 0.f, 0.f);
const XYZ XYZ::GREEN = linRGB2XYZMatrix * XYZ(0.f, 1.f, 0.f);
const XYZ XYZ::BLUE = linRGB2XYZMatrix * XYZ(0.f, 0.f, 1.f);

namespace {

// x̄, ȳ, z̄ at 360 + 5 i nm, i = 0..94.
constexpr float cie1931[95][3] = {
#include "structs/colors/Cie1931.inc"
};

}  // namespace

XYZ blackbodyColor(const float temperatureKelvin) {
    // Planck's law with the wavelength λ in micrometres: B = c1 / λ^5 / (exp(c2 / (λ T)) - 1).
    // c2 = hc/k = 0.01438777 m K; the factor 1e-6 turns λ T into metre kelvins.
    // c1 = 2hc^2 = 1.19104e-16 W m^2 sr^-1, times 1e30 for λ^5 in µm^5, in single precision.
    // B is then in W m^-3 sr^-1. Each sample stands for a 5 nm band, hence the factor 5.
    constexpr float c1 = 119104283344896.0f;
    constexpr float c2 = 0.01438777f;
    XYZ sum = XYZ::BLACK;
    for (int i = 0; i < 95; ++i) {
        const float lambda = float(5 * i + 360) * 0.001f;
        const float lambda5 = lambda * lambda * lambda * lambda * lambda;
        const float radiance =
            c1 / lambda5 / (std::exp(c2 / (lambda * temperatureKelvin * 1e-6f)) - 1.f) * 5.f;
        sum += XYZ(cie1931[i][0], cie1931[i][1], cie1931[i][2]) * radiance;
    }
    return sum;
}

AffineTm colorAdaptationTransform(const float fromTemperature, const float toTemperature,
                                  const CatSpace space) {
    const AffineTm* toAdaptationSpace = nullptr;
    switch (space) {
        case CatSpace::LMS:
            toAdaptationSpace = &XYZ2LMS;
            break;
        case CatSpace::RGB:
            toAdaptationSpace = &XYZ2linRGBMatrix;
            break;
        default:
            Exception::todoAt("structs/colors/ColorTransform", 35);
    }
    // Von Kries: scale each channel by the ratio of the two whites in that channel, normalised so
    // the three factors average to 1.
    const XYZ c1 = *toAdaptationSpace * blackbodyColor(fromTemperature);
    const XYZ c2 = *toAdaptationSpace * blackbodyColor(toTemperature);
    const XYZ r = c2 / c1;
    const XYZ d = r / ((r.x + r.y + r.z) * 0.33333334f);
    const AffineTm scale(d.x, 0.f, 0.f, 0.f,  //
                         0.f, d.y, 0.f, 0.f,  //
                         0.f, 0.f, d.z, 0.f);
    if (space == CatSpace::RGB) return scale;
    return LMS2linRGB * scale * linRGB2LMS;
}

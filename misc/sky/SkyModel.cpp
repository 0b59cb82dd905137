#include "misc/sky/SkyModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <sstream>

#include "core/Exception.h"
#include "structs/colors/ColorTransform.h"
#include "utils/MathConstants.h"
#include "utils/Warps.h"

namespace {

// Preetham, Shirley & Smits 1999, appendix A.2, generated from data/sky/preetham.txt.
// Perez coefficients A..E of Y, x, y as (slope, intercept) in the turbidity T.
constexpr double PEREZ_TABLE[15][2] = {
#include "sky/PreethamPerez.inc"
};
// Zenith luminance Y_z = (k0 T + k1) tan(chi) + k2 T + k3 in kcd/m^2, chi = (c0 - c1 T)(pi - 2
// theta_s): k0 k1 k2 k3 c0 c1.
constexpr double ZENITH_Y[6] = {
#include "sky/PreethamZenithY.inc"
};
// Zenith chromaticities: [T^2 T 1] M [theta_s^3 theta_s^2 theta_s 1]^T.
constexpr double ZENITH_X[3][4] = {
#include "sky/PreethamZenithX.inc"
};
constexpr double ZENITH_Y_CHROMA[3][4] = {
#include "sky/PreethamZenithYChroma.inc"
};

// x̄, ȳ, z̄ at 360 + 5 i nm, i = 0..94.
constexpr float CIE1931[95][3] = {
#include "structs/colors/Cie1931.inc"
};

// Floor of the Perez function at the zenith that the Preetham zenith values are divided by.
constexpr float PEREZ_FLOOR = 1e-4f;
// Direction heights below this are lifted to it before the published formulas see them: both
// models diverge or lose meaning at and below the horizon.
constexpr float LOWEST_SKY_Z = 0.001f;
// 1 / the XYZ of the D65 white (linRGB2XYZMatrix * (1, 1, 1)): a white ground is albedo 1 in
// every channel of the Hosek-Wilkie model.
const XYZ ALBEDO_PER_XYZ(1.0521091f, 1.0000428f, 0.9182919f);
// Gradient-sky constants: the horizon colour holds at 0.29 (16.9 degrees), the zenith colour at 1.
constexpr float GRADIENT_START = 0.29f;
constexpr float GRADIENT_SCALE = 1.4084506f;  // 1 / (1 - 0.29)
constexpr float GRADIENT_BRIGHTNESS = 12.f;
// Explicit ground colours are reflectances; 20 puts them at the brightness of a sunlit ground.
constexpr float GROUND_BRIGHTNESS = 20.f;
// The solar spectrum is summed at the 95 wavelengths of the CIE table, 5 nm apart; the
// normalisation is the step, so the sum is the Riemann integral and the sun shares its units with
// the XYZ sky model. The dataset stops at 720 nm: beyond it the 720 nm value is held.
constexpr int SUN_POINTS = 5000;
constexpr std::uint32_t SUN_SEED = 0x1234567u;
constexpr float WAVELENGTH_STEP = 5.f;
constexpr float LAST_MODEL_WAVELENGTH = 720.f;
// The black-body sun: average linear-RGB radiance 10000 * 130 * 3, near the Hosek-Wilkie noon
// sun's, so that switching models keeps the exposure; its temperature goes from the sun's
// photosphere (5777 K, high sun) to 2800 K at the horizon as 1 - height^(1/3).
constexpr float BLACKBODY_SUN_RADIANCE = 10000.f * 130.f * 3.f;
constexpr float HIGH_SUN_KELVIN = 5777.f;
constexpr float LOW_SUN_KELVIN = 2800.f;
constexpr float SUN_HEIGHT_EXPONENT = 1.f / 3.f;
constexpr int TEXMAP_SIZE = 64;

float checkedTurbidity(float turbidity) {
    if (!(turbidity >= 1.f && turbidity <= 10.f)) {
        std::ostringstream text;
        text << "Sky turbidity " << turbidity << " is outside its valid range 1..10";
        throw Exception::IllegalSettings(text.str());
    }
    return turbidity;
}

// Marsaglia's xorshift32 ("Xorshift RNGs", J. Stat. Softw. 8(14), 2003), shift triple 13/17/5.
struct XorShift {
    std::uint32_t state;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::uint32_t bits = (state >> 9) | 0x3F800000u;
        float f;
        static_assert(sizeof(f) == sizeof(bits));
        __builtin_memcpy(&f, &bits, sizeof(f));
        return f - 1.f;
    }
};

float coneSolidAngle(float radius) { return TWO_PI * (1.f - std::cos(radius)); }

// Radiance factor of a sun disc of angular radius `size` relative to the natural one: the same
// irradiance spread over the larger cone.
float sizeCompensation(float size) {
    if (!(size > 0.f)) return 1.f;
    return coneSolidAngle(HosekWilkie::SUN_RADIUS) / coneSolidAngle(size);
}

// The CIE-weighted Hosek-Wilkie solar radiance in direction `d` for a point at relative radius
// `rho` (0 centre, 1 rim) of the disc.
XYZ solarXyz(const HosekWilkie::State& state, const Dir& d, float rho) {
    const double theta = std::acos(std::clamp(double(d.z), -1.0, 1.0));
    const double gamma = double(rho) * HosekWilkie::SUN_RADIUS * 0.999999;
    XYZ sum = XYZ::BLACK;
    if (d.z <= 0.f) return sum;
    for (int i = 0; i < 95; ++i) {
        const float wavelength = std::min(360.f + 5.f * float(i), LAST_MODEL_WAVELENGTH);
        const float radiance =
            float(HosekWilkie::solarRadiance(&state, theta, gamma, double(wavelength)));
        sum += XYZ(CIE1931[i][0], CIE1931[i][1], CIE1931[i][2]) * radiance;
    }
    return sum * WAVELENGTH_STEP;
}

double perez(const float c[5], double cosTheta, double gamma) {
    const double cosGamma = std::cos(gamma);
    return (1.0 + c[0] * std::exp(c[1] / cosTheta)) *
           (1.0 + c[2] * std::exp(c[3] * gamma) + c[4] * cosGamma * cosGamma);
}

double chromaticity(const double m[3][4], double t, double theta) {
    const double tRow[3] = {t * t, t, 1.0};
    const double thetaColumn[4] = {theta * theta * theta, theta * theta, theta, 1.0};
    double sum = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) sum += tRow[r] * m[r][c] * thetaColumn[c];
    }
    return sum;
}

// `d` with its height lifted to LOWEST_SKY_Z.
Dir liftedAboveHorizon(const Dir& d) {
    if (d.z >= LOWEST_SKY_Z) return d;
    return normalize(Dir(d.x, d.y, LOWEST_SKY_Z));
}

Rgb clampBlack(const Rgb& c) { return max(c, Rgb::BLACK); }

}  // namespace

void SkyModel::init(const SkyParams& skyParams, const Scene::Sun& skySun) {
    checkedTurbidity(skyParams.turbidity);
    params = skyParams;
    sun = skySun;

    const Rgb sunRgb = xyzToRgb(sun.color);
    const float average = sunRgb.average();
    const Rgb normalised = average > 0.f ? sunRgb / average : Rgb::WHITE;
    tint = params.sunColourMix * normalised + (1.f - params.sunColourMix) * Rgb::WHITE;

    // At night the models see the sun at the horizon, under the fading daylight factor.
    const float sunZ = std::clamp(sun.direction.z, -1.f, 1.f);
    const float elevation = std::asin(sunZ);
    daylight = std::clamp(1.f + elevation / NIGHT_FADE, 0.f, 1.f);
    sunDir = sun.direction;
    if (sunZ < 0.f) {
        const float horizontal =
            std::sqrt(sun.direction.x * sun.direction.x + sun.direction.y * sun.direction.y);
        sunDir = horizontal > 1e-6f
                     ? Dir(sun.direction.x / horizontal, sun.direction.y / horizontal, 0.f)
                     : Dir::UNIT_X;
    }
    thetaSun = std::acos(std::clamp(sunDir.z, -1.f, 1.f));

    initPreetham();
    hosek = HosekWilkie::xyzState(params.turbidity, 0.5f * PI - thetaSun,
                                  rgbToXyz(params.groundColour) * ALBEDO_PER_XYZ);

    if (params.groundFromSky) {
        softness = GROUND_FROM_SKY_SOFTNESS;
        groundFromSky();
    } else {
        softness = GROUND_SOFTNESS;
        ground = clampBlack(params.intensity * params.groundColour * GROUND_BRIGHTNESS);
    }
}

void SkyModel::initPreetham() {
    const double t = params.turbidity;
    for (int q = 0; q < 3; ++q) {
        for (int i = 0; i < 5; ++i) {
            perezCoefficients[q][i] =
                float(PEREZ_TABLE[q * 5 + i][0] * t + PEREZ_TABLE[q * 5 + i][1]);
        }
    }
    const double theta = thetaSun;
    const double chi = (ZENITH_Y[4] - ZENITH_Y[5] * t) * (PI - 2.0 * theta);
    const double zenith[3] = {std::max(0.0, (ZENITH_Y[0] * t + ZENITH_Y[1]) * std::tan(chi) +
                                                ZENITH_Y[2] * t + ZENITH_Y[3]),
                              chromaticity(ZENITH_X, t, theta),
                              chromaticity(ZENITH_Y_CHROMA, t, theta)};
    // Each quantity over the sky is its zenith value times F(theta, gamma) / F(0, theta_s).
    for (int q = 0; q < 3; ++q) {
        const double atZenith = perez(perezCoefficients[q], 1.0, theta);
        zenithOverPerez[q] = float(zenith[q] / std::max(atZenith, double(PEREZ_FLOOR)));
    }
}

Rgb SkyModel::color(const Dir& d) const {
    switch (params.model) {
        case 0: return colorPreetham(d);
        case 1: return colorRawafake(d);
        case 2: return colorHosek(d);
        default: Exception::todoAt("misc/sky/SkyModel", 146);
    }
}

Rgb SkyModel::blend(const Rgb& sky, float z) const {
    if (z <= -softness) return ground;
    const float b = std::min(1.f, (z / softness + 1.f) * 0.5f);
    return clampBlack(b * sky + (1.f - b) * ground);
}

Rgb SkyModel::colorPreetham(const Dir& d) const {
    if (d.z <= -softness) return ground;
    const Dir v = liftedAboveHorizon(d);
    const double gamma = std::acos(std::clamp(double(dot(v, sunDir)), -1.0, 1.0));
    double value[3];
    for (int q = 0; q < 3; ++q)
        value[q] = zenithOverPerez[q] * perez(perezCoefficients[q], v.z, gamma);
    const double luminance = value[0], x = value[1], y = std::max(value[2], 1e-6);
    const XYZ xyz(float(x / y * luminance), float(luminance), float((1.0 - x - y) / y * luminance));
    const Rgb sky = xyzToRgb(xyz) * (params.preethamScale * params.intensity * daylight);
    return blend(sky, d.z);
}

Rgb SkyModel::colorRawafake(const Dir& d) const {
    if (d.z <= -softness) return ground;
    const float t = (d.z - GRADIENT_START) * GRADIENT_SCALE;
    const float c = std::clamp(dot(sunDir, d), -1.f, 1.f);
    const float gamma = std::acos(c);
    const float glow = 5.f * std::exp(-2.27f * gamma) * params.sunGlow +
                       std::max(0.f, c) * std::max(0.f, c) * params.sunFalloff;
    const Rgb gradient = (1.f - t) * params.horizonColour + t * params.zenithColour;
    const Rgb sky =
        (glow * tint + Rgb::WHITE) * (GRADIENT_BRIGHTNESS * params.intensity * daylight) * gradient;
    return blend(sky, d.z);
}

Rgb SkyModel::colorHosek(const Dir& d) const {
    if (d.z <= -softness) return ground;
    const Dir v = liftedAboveHorizon(d);
    const double theta = std::acos(std::clamp(double(v.z), -1.0, 1.0));
    const double gamma = std::acos(std::clamp(double(dot(v, sunDir)), -1.0, 1.0));
    const XYZ xyz = HosekWilkie::xyzRadiance(&hosek, theta, gamma);
    return blend(xyzToRgb(xyz) * (params.intensity * daylight), d.z);
}

void SkyModel::groundFromSky() {
    // Cosine-weighted hemisphere average over 50 x 50 strata: u = sin^2 theta and the azimuth are
    // uniform for the cosine-weighted density.
    ground = Rgb::BLACK;
    constexpr int N = 50;
    Rgb sum = Rgb::BLACK;
    for (int k = 0; k < N; ++k) {
        const float u = (float(k) + 0.5f) * 0.02f;
        const float r = std::sqrt(u), z = std::sqrt(1.f - u);
        for (int l = 0; l < N; ++l) {
            const float phi = TWO_PI * (float(l) + 0.5f) * 0.02f;
            sum += color(Dir(r * std::cos(phi), r * std::sin(phi), z));
        }
    }
    Rgb average = sum / float(N * N);
    if (sun.flags[Scene::Sun::ENABLED] && sun.direction.z > 0.f) {
        // The sun's irradiance E = L * solid angle * cos theta_s adds E / pi to the average.
        const float radius = sun.size > 0.f ? sun.size : HosekWilkie::SUN_RADIUS;
        const Rgb radiance = getSunColor(sun.direction, &params, sun.size);
        average += radiance * (coneSolidAngle(radius) * sun.direction.z * INV_PI);
    }
    ground = clampBlack(average);
}

Rgb SkyModel::getSunColor(const Dir& dir, const SkyParams* skyParams, float size) {
    const SkyParams defaults;
    const SkyParams& p = skyParams ? *skyParams : defaults;
    switch (p.model) {
        case 0:
        case 2: {
            const HosekWilkie::State state =
                HosekWilkie::spectralState(checkedTurbidity(p.turbidity), 0.f, 0.f);
            const float radius = size > 0.f ? size : HosekWilkie::SUN_RADIUS;
            Dir u, v;
            Warps::frameAbout(dir, u, v);
            XorShift random{SUN_SEED};
            XYZ sum = XYZ::BLACK;
            for (int i = 0; i < SUN_POINTS; ++i) {
                // Uniform over the disc: relative radius sqrt(u1), azimuth 2 pi u2.
                const float rho = std::sqrt(random.next());
                const float azimuth = random.next();
                const float angle = rho * radius;
                const Dir d =
                    Warps::aboutAxis(dir, u, v, std::cos(angle), std::sin(angle), azimuth);
                sum += solarXyz(state, d, rho);
            }
            const XYZ mean = sum / float(SUN_POINTS) * sizeCompensation(size);
            return clampBlack(xyzToRgb(mean));
        }
        case 1: {
            if (dir.z < 0.f) return Rgb::BLACK;
            const float s = 1.f - std::pow(std::min(dir.z, 1.f), SUN_HEIGHT_EXPONENT);
            const float kelvin = (1.f - s) * HIGH_SUN_KELVIN + s * LOW_SUN_KELVIN;
            const Rgb rgb = clampBlack(xyzToRgb(blackbodyColor(kelvin)));
            return rgb / rgb.average() * (BLACKBODY_SUN_RADIANCE * sizeCompensation(size));
        }
        default: Exception::todoAt("misc/sky/SkyModel", 129);
    }
}

void SkyModel::hosekSunTexmap(Rarazo::Bitmap<XYZ>& texture, const SkyParams* skyParams,
                              const Dir& dir, float size) {
    const SkyParams defaults;
    const SkyParams& p = skyParams ? *skyParams : defaults;
    const HosekWilkie::State state =
        HosekWilkie::spectralState(checkedTurbidity(p.turbidity), 0.f, 0.f);
    if (texture.width() <= 0 || texture.height() <= 0) texture.resize(TEXMAP_SIZE, TEXMAP_SIZE);
    const float radius = size > 0.f ? size : HosekWilkie::SUN_RADIUS;
    const float scale = sizeCompensation(size);
    Dir u, v;
    Warps::frameAbout(dir, u, v);
    const int w = texture.width(), h = texture.height();
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            const float a = 2.f * (float(i) + 0.5f) / float(w) - 1.f;
            const float b = 2.f * (float(j) + 0.5f) / float(h) - 1.f;
            const float rho = std::sqrt(a * a + b * b);
            if (rho >= 1.f) {
                texture(i, j) = XYZ::BLACK;
                continue;
            }
            const Dir d =
                rho > 0.f ? normalize(dir + std::tan(rho * radius) / rho * (a * u + b * v)) : dir;
            texture(i, j) = max(solarXyz(state, d, rho) * scale, XYZ::BLACK);
        }
    }
}

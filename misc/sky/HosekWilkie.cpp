#include "misc/sky/HosekWilkie.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <string>

#include "core/Assertion.h"

namespace {

// The fitted dataset, generated from data/sky/ at configure time. Every index is row-major with
// the last index fastest; see the header of each file.

// [3 channel][2 albedo][10 turbidity][6 control point][9 coefficient A B C D E F G I H]
constexpr double XYZ_COEFFICIENTS[] = {
#include "sky/HwXyzCoefficients.inc"
};
// [3 channel][2 albedo][10 turbidity][6 control point]
constexpr double XYZ_RADIANCE[] = {
#include "sky/HwXyzRadiance.inc"
};
// [11 band][2 albedo][10 turbidity][6 control point][9 coefficient A B C D E F G I H]
constexpr double SPECTRAL_COEFFICIENTS[] = {
#include "sky/HwBandCoefficients.inc"
};
// [11 band][2 albedo][10 turbidity][6 control point]
constexpr double SPECTRAL_RADIANCE[] = {
#include "sky/HwBandRadiance.inc"
};
// [11 band][10 turbidity][45 elevation segment][4 cubic coefficient, highest power first]
constexpr double SOLAR_RADIANCE[] = {
#include "sky/HwSolarRadiance.inc"
};
// [11 band][6 polynomial coefficient c0..c5]
constexpr double LIMB_DARKENING[] = {
#include "sky/HwLimbDarkening.inc"
};

constexpr int TURBIDITIES = 10;
constexpr int CONTROL_POINTS = 6;
constexpr int COEFFICIENTS = 9;
constexpr int SEGMENTS = 45;

static_assert(std::size(XYZ_COEFFICIENTS) == 3 * 2 * TURBIDITIES * CONTROL_POINTS * COEFFICIENTS);
static_assert(std::size(XYZ_RADIANCE) == 3 * 2 * TURBIDITIES * CONTROL_POINTS);
static_assert(std::size(SPECTRAL_COEFFICIENTS) ==
              HosekWilkie::BANDS * 2 * TURBIDITIES * CONTROL_POINTS * COEFFICIENTS);
static_assert(std::size(SPECTRAL_RADIANCE) ==
              HosekWilkie::BANDS * 2 * TURBIDITIES * CONTROL_POINTS);
static_assert(std::size(SOLAR_RADIANCE) == HosekWilkie::BANDS * TURBIDITIES * SEGMENTS * 4);
static_assert(std::size(LIMB_DARKENING) == HosekWilkie::BANDS * 6);

constexpr double HALF_PI = 1.5707963267948966;

// Reports a failed range check through the engine's assertion mechanism, once per site until the
// policy says to stop reporting it.
#define HW_CHECK(condition, ignoreFlag)                                                          \
    ((condition) ? true                                                                          \
                 : (((!(ignoreFlag).load(std::memory_order_relaxed) &&                           \
                      vaduvuRurida("misc/sky/HosekWilkie.cpp", std::to_string(__LINE__).c_str(), \
                                   #condition))                                                  \
                         ? (ignoreFlag).store(true, std::memory_order_relaxed)                   \
                         : void()),                                                              \
                    false))

std::atomic<bool> ignoreSkyRangeCheck{false};
std::atomic<bool> ignoreSolarRangeCheck{false};

// One parameter over the solar elevation: a quintic Bezier curve through the six control points
// at x = (elevation / (pi/2))^(1/3) (Hosek & Wilkie 2012, section 5.2).
double bezier(const double* points, int stride, double x) {
    constexpr double binomial[CONTROL_POINTS] = {1, 5, 10, 10, 5, 1};
    double sum = 0.0;
    for (int k = 0; k < CONTROL_POINTS; ++k) {
        sum += binomial[k] * std::pow(1.0 - x, 5 - k) * std::pow(x, k) * points[k * stride];
    }
    return sum;
}

// The integer turbidity table at or below `turbidity` and the weight of the next one; at 10 (and
// beyond) only the last table.
void turbidityBracket(float turbidity, int& low, double& fraction) {
    const double t = std::clamp(double(turbidity), 1.0, double(TURBIDITIES));
    low = std::min(int(t), TURBIDITIES);
    fraction = low == TURBIDITIES ? 0.0 : t - low;
}

// Fills channel `channel` of `state` from one channel's block of the coefficient and radiance
// tables: Bezier over elevation, then linear in turbidity and in albedo.
void fillChannel(HosekWilkie::State& state, int channel, const double* coefficients,
                 const double* radiances, double albedo) {
    const double x = std::cbrt(state.solarElevation / HALF_PI);
    int low;
    double tFrac;
    turbidityBracket(state.turbidity, low, tFrac);
    const int high = std::min(low + 1, TURBIDITIES);
    const double weights[2][2] = {{(1.0 - albedo) * (1.0 - tFrac), (1.0 - albedo) * tFrac},
                                  {albedo * (1.0 - tFrac), albedo * tFrac}};
    const int tables[2] = {low - 1, high - 1};
    double abcdefgih[COEFFICIENTS] = {};
    double radiance = 0.0;
    for (int a = 0; a < 2; ++a) {
        for (int t = 0; t < 2; ++t) {
            const double w = weights[a][t];
            if (w == 0.0) continue;
            const int block = a * TURBIDITIES + tables[t];
            const double* c = coefficients + block * CONTROL_POINTS * COEFFICIENTS;
            for (int i = 0; i < COEFFICIENTS; ++i)
                abcdefgih[i] += w * bezier(c + i, COEFFICIENTS, x);
            radiance += w * bezier(radiances + block * CONTROL_POINTS, 1, x);
        }
    }
    // The dataset stores H (the Mie anisotropy) after I; the state keeps A..I in order.
    for (int i = 0; i < 7; ++i) state.config[channel][i] = abcdefgih[i];
    state.config[channel][7] = abcdefgih[8];
    state.config[channel][8] = abcdefgih[7];
    state.radiance[channel] = radiance;
}

HosekWilkie::State emptyState(int channels, float turbidity, float solarElevation) {
    HosekWilkie::State state;
    state.channels = channels;
    state.turbidity = turbidity;
    state.solarElevation =
        std::isfinite(solarElevation) ? std::clamp(solarElevation, 0.f, float(HALF_PI)) : 0.f;
    return state;
}

double clampAlbedo(float albedo) {
    return std::isfinite(albedo) ? std::clamp(double(albedo), 0.0, 1.0) : 0.0;
}

// The extended Perez function of Hosek & Wilkie 2012, eq. 9, with the Mie-like term chi of eq. 8:
// F = (1 + A e^(B / (cos theta + 0.01))) (C + D e^(E gamma) + F cos^2 gamma + G chi(H, gamma)
//      + I sqrt(cos theta)).
double perez(const double* c, double theta, double gamma) {
    const double cosTheta = std::max(0.0, std::cos(theta));
    const double cosGamma = std::cos(gamma);
    const double g = c[7];
    const double chi =
        (1.0 + cosGamma * cosGamma) / std::pow(1.0 + g * g - 2.0 * g * cosGamma, 1.5);
    return (1.0 + c[0] * std::exp(c[1] / (cosTheta + 0.01))) *
           (c[2] + c[3] * std::exp(c[4] * gamma) + c[5] * cosGamma * cosGamma + c[6] * chi +
            c[8] * std::sqrt(cosTheta));
}

// The band at or below `wavelength` and the weight of the next band.
void bandBracket(double wavelength, int& low, double& fraction) {
    const double position = (wavelength - HosekWilkie::FIRST_BAND_NM) / HosekWilkie::BAND_STEP_NM;
    low = std::clamp(int(std::floor(position)), 0, HosekWilkie::BANDS - 2);
    fraction = std::clamp(position - low, 0.0, 1.0);
}

// Direct solar radiance of band `band` before limb darkening, for a view elevation `h`, at the
// integer turbidity table `table` (0..9): the piecewise cubic of Hosek & Wilkie 2013, whose
// segments are uniform in (2h / pi)^(1/3).
double solarBand(int band, int table, double h) {
    const int segment = std::min(SEGMENTS - 1, int(std::floor(SEGMENTS * std::cbrt(h / HALF_PI))));
    const double start = std::pow(double(segment) / SEGMENTS, 3.0) * HALF_PI;
    const double u = h - start;
    const double* c = SOLAR_RADIANCE + ((band * TURBIDITIES + table) * SEGMENTS + segment) * 4;
    return ((c[0] * u + c[1]) * u + c[2]) * u + c[3];
}

double limbDarkeningBand(int band, double mu) {
    const double* c = LIMB_DARKENING + band * 6;
    double sum = 0.0, power = 1.0;
    for (int i = 0; i < 6; ++i) {
        sum += c[i] * power;
        power *= mu;
    }
    return sum;
}

}  // namespace

HosekWilkie::State HosekWilkie::xyzState(float turbidity, float solarElevation, const XYZ& albedo) {
    State state = emptyState(3, turbidity, solarElevation);
    constexpr int channelSize = 2 * TURBIDITIES * CONTROL_POINTS;
    for (int c = 0; c < 3; ++c) {
        fillChannel(state, c, XYZ_COEFFICIENTS + c * channelSize * COEFFICIENTS,
                    XYZ_RADIANCE + c * channelSize, clampAlbedo(albedo[c]));
    }
    return state;
}

HosekWilkie::State HosekWilkie::spectralState(float turbidity, float solarElevation, float albedo) {
    State state = emptyState(BANDS, turbidity, solarElevation);
    constexpr int bandSize = 2 * TURBIDITIES * CONTROL_POINTS;
    for (int b = 0; b < BANDS; ++b) {
        fillChannel(state, b, SPECTRAL_COEFFICIENTS + b * bandSize * COEFFICIENTS,
                    SPECTRAL_RADIANCE + b * bandSize, clampAlbedo(albedo));
    }
    return state;
}

double HosekWilkie::channelRadiance(const State* state, int channel, double theta, double gamma) {
    return perez(state->config[channel], theta, gamma) * state->radiance[channel];
}

XYZ HosekWilkie::xyzRadiance(const State* state, double theta, double gamma) {
    return XYZ(float(channelRadiance(state, 0, theta, gamma)),
               float(channelRadiance(state, 1, theta, gamma)),
               float(channelRadiance(state, 2, theta, gamma)));
}

double HosekWilkie::spectralRadiance(const State* state, double theta, double gamma,
                                     double wavelength) {
    if (!HW_CHECK(wavelength >= 320.0f && wavelength <= 720.0f && state->turbidity >= 1.0f &&
                      state->turbidity <= 10.0f,
                  ignoreSkyRangeCheck)) {
        return 0.0;
    }
    int low;
    double fraction;
    bandBracket(wavelength, low, fraction);
    const double a = channelRadiance(state, low, theta, gamma);
    if (fraction == 0.0) return a;
    return a + fraction * (channelRadiance(state, low + 1, theta, gamma) - a);
}

double HosekWilkie::limbDarkening(double gamma, double wavelength) {
    const double ratio = std::sin(gamma) / std::sin(double(SUN_RADIUS));
    if (gamma > SUN_RADIUS || !(ratio < 1.0 + 1e-12)) return 0.0;
    const double mu = std::sqrt(std::max(0.0, 1.0 - ratio * ratio));
    int low;
    double fraction;
    bandBracket(wavelength, low, fraction);
    return (1.0 - fraction) * limbDarkeningBand(low, mu) +
           fraction * limbDarkeningBand(low + 1, mu);
}

double HosekWilkie::solarRadiance(const State* state, double theta, double gamma,
                                  double wavelength) {
    if (!HW_CHECK(wavelength >= 320.0f && wavelength <= 720.0f && state->turbidity >= 1.0f &&
                      state->turbidity <= 10.0f,
                  ignoreSolarRangeCheck)) {
        return 0.0;
    }
    const double h = HALF_PI - theta;
    if (gamma > SUN_RADIUS || h < 0.0) return 0.0;
    const double ratio = std::sin(gamma) / std::sin(double(SUN_RADIUS));
    const double mu = std::sqrt(std::max(0.0, 1.0 - ratio * ratio));
    int tLow;
    double tFrac;
    turbidityBracket(state->turbidity, tLow, tFrac);
    const int tHigh = std::min(tLow + 1, TURBIDITIES);
    int band;
    double bFrac;
    bandBracket(wavelength, band, bFrac);
    // Radiance and darkening are combined per band, then interpolated between the two bands.
    double perBand[2];
    for (int i = 0; i < 2; ++i) {
        const double direct = (1.0 - tFrac) * solarBand(band + i, tLow - 1, h) +
                              tFrac * solarBand(band + i, tHigh - 1, h);
        perBand[i] = direct * limbDarkeningBand(band + i, mu);
    }
    return std::max(0.0, (1.0 - bFrac) * perBand[0] + bFrac * perBand[1]);
}

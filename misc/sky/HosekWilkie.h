#pragma once

#include "structs/colors/XYZ.h"

/// The analytic sky-dome model of Hosek & Wilkie, "An Analytic Model for Full Spectral Sky-Dome
/// Radiance" (ACM TOG 31(4), 2012), with the solar disc of "Adding a Solar-Radiance Function to
/// the Hosek-Wilkie Skylight Model" (IEEE CG&A 33(3), 2013), evaluated from the authors' fitted
/// dataset (release 1.4a, data/sky/). A State is built once per sun position; queries on it are
/// read-only.
///
/// Angles are in radians: theta is the zenith angle of the view direction, gamma its angle to the
/// sun's centre, elevations are measured up from the horizon. Spectral radiances are in
/// W m^-2 sr^-1 nm^-1; the XYZ model gives the same radiance weighted by the CIE 1931 observer, so
/// that Y * 683 lm/W is luminance in cd/m^2.
class HosekWilkie {
public:
    /// Band centres of the spectral model: 320, 360, ..., 720 nm.
    static constexpr int BANDS = 11;
    static constexpr float FIRST_BAND_NM = 320.f;
    static constexpr float BAND_STEP_NM = 40.f;
    /// Angular radius of the solar disc the solar-radiance function was fitted for (0.51 / 2 deg).
    static constexpr float SUN_RADIUS = 0.51f * 0.5f * 0.017453292519943295f;

    /// The model's parameters for one sun position, per channel (XYZ: 3; spectral: 11 bands).
    struct State {
        int channels = 0;
        /// As asked for; the tables are read at the turbidity clamped to 1..10.
        float turbidity = 0.f;
        /// Clamped to 0..pi/2 (the fit's range).
        float solarElevation = 0.f;
        /// The nine coefficients A..I of eq. 9 per channel, in the order A B C D E F G H I.
        double config[BANDS][9] = {};
        /// The radiance scale L_M per channel.
        double radiance[BANDS] = {};
    };

    /// The XYZ model. `albedo` is the ground albedo per channel, clamped to 0..1.
    static State xyzState(float turbidity, float solarElevation, const XYZ& albedo);
    /// The 11-band spectral model with one ground albedo, clamped to 0..1.
    static State spectralState(float turbidity, float solarElevation, float albedo);

    /// Sky-dome radiance of one channel (eq. 9 times L_M).
    static double channelRadiance(const State* state, int channel, double theta, double gamma);
    /// The three channels of an XYZ state.
    static XYZ xyzRadiance(const State* state, double theta, double gamma);
    /// Sky-dome radiance of a spectral state at `wavelength` nm, interpolated linearly between
    /// band centres. Wavelengths outside 320..720 nm or a turbidity outside 1..10 fail the
    /// engine's internal check and give 0.
    static double spectralRadiance(const State* state, double theta, double gamma,
                                   double wavelength);
    /// Direct radiance of the solar disc (limb darkened) seen in the direction (theta, gamma):
    /// 0 outside the disc of SUN_RADIUS and below the horizon. Only the state's turbidity is
    /// used. Same range checks as spectralRadiance.
    static double solarRadiance(const State* state, double theta, double gamma, double wavelength);
    /// Limb-darkening factor at `wavelength` for a point at angle `gamma` from the disc's centre
    /// (1 at the centre by the fit; 0 outside the disc).
    static double limbDarkening(double gamma, double wavelength);
};

#pragma once

#include "structs/colors/Rgb.h"

/// The host's description of the analytic sky, copied by SkyModel::init. Colours are linear RGB.
struct SkyParams {
    /// 0: Preetham et al. 1999; 1: the engine's own gradient sky ("rawafake"); 2: Hosek & Wilkie
    /// 2012. Other values are refused when the colour is queried.
    int model = 0;
    /// Multiplies every sky colour (not the sun's).
    float intensity = 1.f;
    /// Reflectance-like colour of the ground: below the horizon the sky shows intensity * 20 times
    /// this colour (unless groundFromSky), and the Hosek-Wilkie model takes it as ground albedo.
    Rgb groundColour{0.2f, 0.2f, 0.2f};
    /// Derive the ground below the horizon from the sky above it (its cosine-weighted average
    /// plus the sun) instead of from groundColour.
    bool groundFromSky = false;
    /// Atmospheric turbidity (1: pure air; 10: hazy); both published models are fitted to 1..10.
    float turbidity = 3.f;
    /// Preetham model: radiance units per kcd/m^2 of the model's luminance. The default, 1000/683,
    /// puts the Preetham sky in the Hosek-Wilkie model's units (Y * 683 lm/W = luminance).
    float preethamScale = 1000.f / 683.f;
    /// Gradient sky: colour at the zenith.
    Rgb zenithColour{0.05f, 0.15f, 0.45f};
    /// Gradient sky: colour 16.9 degrees above the horizon and (by the gradient's extrapolation)
    /// down to it.
    Rgb horizonColour{0.3f, 0.4f, 0.55f};
    /// Gradient sky: strength of the wide glow around the sun, 5 e^(-2.27 gamma) for a sun angle
    /// gamma.
    float sunGlow = 0.5f;
    /// Gradient sky: strength of the narrow halo max(0, cos gamma)^2 around the sun.
    float sunFalloff = 0.5f;
    /// How much of the sun's own colour tints the gradient sky's glow: 0 white, 1 the sun colour.
    float sunColourMix = 0.5f;
};

#pragma once

#include "core/Export.h"
#include "misc/sky/HosekWilkie.h"
#include "misc/sky/SkyParams.h"
#include "scene/geometry/primitives/Scene.h"
#include "structs/Dir.h"
#include "structs/colors/Rgb.h"
#include "utils/adt/Bitmap.h"

/// Sky and sun colours of three analytic skies: the daylight model of Preetham, Shirley & Smits
/// (SIGGRAPH 1999), a gradient sky of the engine's own (the "rawafake" model), and the model of
/// Hosek & Wilkie (2012, 2013). Directions are world directions looking at the sky (from the
/// scene outwards), +Z up. Colours are linear RGB radiances, never negative; below the horizon
/// the sky gives way to the ground colour.
///
/// A model is built once by init and read-only afterwards; queries are thread-safe. When the sun
/// is below the horizon the sky of the sun at the horizon fades out linearly over the first
/// NIGHT_FADE radians of depression, so that a sun under the ground gives a dark sky.
class RARAZO_API SkyModel {
public:
    /// Depression of the sun below the horizon (radians, 6 degrees) at which the sky is black.
    static constexpr float NIGHT_FADE = 0.10471976f;
    /// Horizon softness of an explicitly given ground colour: the blend between sky and ground
    /// spans heights -h..h of the direction.
    static constexpr float GROUND_SOFTNESS = 0.05f;
    /// Horizon softness when the ground is derived from the sky.
    static constexpr float GROUND_FROM_SKY_SOFTNESS = 0.001f;

    /// Copies `params` and `sun` and precomputes the chosen model for the sun's direction.
    /// Throws Exception::IllegalSettings for a turbidity outside 1..10, naming the range.
    void init(const SkyParams& params, const Scene::Sun& sun);

    /// The sky colour in direction `d` (unit) by the model of the parameters: 0 Preetham,
    /// 1 rawafake, 2 Hosek-Wilkie. Any other model throws Exception::TODO.
    Rgb color(const Dir& d) const;

    /// The colour below the horizon (after init).
    const Rgb& groundColor() const { return ground; }

    /// The parameters init was given.
    const SkyParams& parameters() const { return params; }

    /// Radiance of the sun disc seen from the ground when the sun stands in direction `dir`
    /// (unit), for a disc of angular radius `size` (radians; 0 for the natural sun). `params`
    /// may be null: then the defaults of SkyParams (model 0) apply. Models 0 and 2 average the
    /// Hosek-Wilkie solar radiance over the disc (5000 points of a fixed sequence) against the
    /// CIE 1931 observer; model 1 is a black body from 5777 K (sun high) to 2800 K (sun at the
    /// horizon). A disc larger than the natural one gets a proportionally lower radiance, so that
    /// the sun's irradiance does not depend on its size. Black for a sun below the horizon. Any
    /// other model throws Exception::TODO.
    static Rgb getSunColor(const Dir& dir, const SkyParams* params, float size);

    /// Fills `texture` with the Hosek-Wilkie solar radiance (XYZ) over the sun disc for a sun in
    /// direction `dir` with angular radius `size` (radians; the natural radius when <= 0). The
    /// texture is 64 x 64 unless `texture` already has a positive size. Texel (i, j) of a w x h
    /// texture has disc coordinates (a, b) = (2 (i + 0.5) / w - 1, 2 (j + 0.5) / h - 1) in units
    /// of the disc's radius, along the frame (u, v) of Warps::frameAbout(dir): it holds
    /// the direction at angle rho * size from `dir` towards a u + b v, rho = |(a, b)|; texels
    /// with rho >= 1 are black. The radiance is scaled like getSunColor's for the same disc size.
    /// `params` may be null (defaults). Throws like init for a turbidity outside 1..10.
    static void hosekSunTexmap(Rarazo::Bitmap<XYZ>& texture, const SkyParams* params,
                               const Dir& dir, float size);

protected:
    Rgb colorPreetham(const Dir& d) const;
    Rgb colorRawafake(const Dir& d) const;
    Rgb colorHosek(const Dir& d) const;

private:
    /// b * sky + (1 - b) * ground for the horizon blend weight b of height `z`, clamped at black.
    Rgb blend(const Rgb& sky, float z) const;
    /// Sets `ground` from the sky (cosine-weighted average plus the sun).
    void groundFromSky();
    void initPreetham();

    SkyParams params;
    Scene::Sun sun;
    Rgb tint = Rgb::WHITE;
    Rgb ground = Rgb::BLACK;
    float softness = GROUND_SOFTNESS;
    /// Brightness of the sky for the sun's elevation: 1 by day, 0 at night.
    float daylight = 1.f;
    /// The sun direction the models use: the real one lifted to the horizon at night.
    Dir sunDir{0.f, 0.f, 1.f};
    float thetaSun = 0.f;
    /// Preetham: Perez coefficients A..E for Y, x, y and the zenith values divided by the Perez
    /// function at the zenith.
    float perezCoefficients[3][5] = {};
    float zenithOverPerez[3] = {};
    HosekWilkie::State hosek;
};

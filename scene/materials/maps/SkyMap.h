#pragma once

#include "misc/sky/SkyModel.h"
#include "scene/materials/maps/AbstractMap.h"

/// The analytic sky as an environment map: evaluated without a hit (ctx.group == nullptr), it
/// returns the sky's radiance for the escaping ray's direction ctx.d (from the scene towards the
/// sky, +Z up), in XYZ. On a surface it reads ctx.d the same way, which is only meaningful for
/// environment lookups.
class RARAZO_API SkyMap : public Abstract::Map {
public:
    /// Builds the sky (SkyModel::init): throws like it for bad parameters.
    SkyMap(const SkyParams& params, const Scene::Sun& sun);

    /// The sky's radiance towards the unit direction `d` (linear RGB of the model, in XYZ).
    XYZ radiance(const Dir& d) const;

    XYZ evalColor(const Rarazo::ShadeContext& ctx) const override;
    /// The mean of the colour's three components.
    float evalScalar(const Rarazo::ShadeContext& ctx) const override;
    /// A sky has no relief: throws Exception::TODO.
    Dir evalBump(const Rarazo::ShadeContext& ctx) const override;
    /// A 64 x 32 latitude-longitude picture of the sky in the layout of environment images
    /// (EnvironmentMap): texel (i, j) shows direction EnvironmentMap::direction(((i + 0.5) / 64,
    /// (j + 0.5) / 32)), so that the picture read back as an environment shows the same sky.
    void getBitmap(Rarazo::Bitmap<XYZ>& out) const override;

    const SkyModel& model() const { return sky; }

    static constexpr int PICTURE_WIDTH = 64;
    static constexpr int PICTURE_HEIGHT = 32;

private:
    SkyModel sky;
};

#include "scene/materials/maps/SkyMap.h"

#include <cmath>

#include "core/Exception.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "structs/colors/ColorTransform.h"
#include "utils/MathConstants.h"

SkyMap::SkyMap(const SkyParams& params, const Scene::Sun& sun) { sky.init(params, sun); }

XYZ SkyMap::radiance(const Dir& d) const { return rgbToXyz(sky.color(d)); }

XYZ SkyMap::evalColor(const Rarazo::ShadeContext& ctx) const { return radiance(ctx.d); }

float SkyMap::evalScalar(const Rarazo::ShadeContext& ctx) const { return evalColor(ctx).average(); }

Dir SkyMap::evalBump(const Rarazo::ShadeContext&) const {
    Exception::todoAt("scene/materials/maps/SkyMap", 20);
}

void SkyMap::getBitmap(Rarazo::Bitmap<XYZ>& out) const {
    // The layout of an environment image (EnvironmentMap), so that the picture can stand in
    // for the sky as an `enviro texmap`.
    out.resize(PICTURE_WIDTH, PICTURE_HEIGHT);
    for (int i = 0; i < PICTURE_WIDTH; ++i) {
        for (int j = 0; j < PICTURE_HEIGHT; ++j) {
            const Vector2 uv((float(i) + 0.5f) / float(PICTURE_WIDTH),
                             (float(j) + 0.5f) / float(PICTURE_HEIGHT));
            out(i, j) = radiance(EnvironmentMap::direction(uv, 0.f));
        }
    }
}

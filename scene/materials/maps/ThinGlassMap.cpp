#include "scene/materials/maps/ThinGlassMap.h"

#include <algorithm>

#include "core/Exception.h"
#include "scene/materials/Fresnel.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/ShadeContext.h"

XYZ ThinGlassMap::evalColor(const Rarazo::ShadeContext& ctx) const {
    const NativeMtlData& data = material->data;
    const float cosTheta = std::clamp(-dot(ctx.N, ctx.d), 0.0001f, 1.f);
    const float f = Fresnel::dielectric(cosTheta, 1.f, data.reflectFresnel.eval(ctx) + 1.f);
    const XYZ reflected = f * data.reflect.eval(ctx);
    const XYZ transmitted = min(data.refract.eval(ctx) + reflected, XYZ::WHITE) - reflected;
    return (XYZ::WHITE - transmitted) * opacity.eval(ctx);
}

float ThinGlassMap::evalScalar(const Rarazo::ShadeContext&) const {
    Exception::todoAt("scene/materials/maps/ThinGlassMap", 21);
}

Dir ThinGlassMap::evalBump(const Rarazo::ShadeContext&) const {
    Exception::todoAt("scene/materials/maps/ThinGlassMap", 25);
}

void ThinGlassMap::getBitmap(Rarazo::Bitmap<XYZ>&) const {
    Exception::todoAt("scene/materials/maps/ThinGlassMap", 29);
}

#include "scene/materials/NativeMtl.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "utils/FastMath.h"

void NativeMtl::tangentFrame(const Rarazo::ShadeContext& ctx, const Dir& n, Dir& u, Dir& v) const {
    BsdfMath::frame(n, u, v);
    if (!anisotropic) return;
    float c = rotationCos, s = rotationSin;
    if (data.anisotropyRotation.hasMap()) {
        FastMath::sincos(data.anisotropyRotation.eval(ctx) * TWO_PI, s, c);
    }
    // Rotation about n by the anisotropy angle: u towards v.
    const Dir rotatedU = c * u + s * v;
    v = c * v - s * u;
    u = rotatedU;
}

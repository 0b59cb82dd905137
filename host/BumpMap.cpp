#include "host/BumpMap.h"

#include <algorithm>
#include <cmath>

#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/ShadeContext.h"

namespace {

// A corner index with every bit but the flag set: the primitive has no mapping coordinates.
constexpr std::uint32_t NO_MAPPING = Triangle::INDEX_MASK;

}  // namespace

BumpMap::BumpMap(const Rarazo::Bitmap<XYZ>& heights, float scale)
    : texture(heights, 0),
      scale(scale),
      du(1.f / float(std::max(heights.width(), 1))),
      dv(1.f / float(std::max(heights.height(), 1))) {}

XYZ BumpMap::evalColor(const Rarazo::ShadeContext& ctx) const { return texture.evalColor(ctx); }

float BumpMap::evalScalar(const Rarazo::ShadeContext& ctx) const {
    return texture.evalScalar(ctx);
}

float BumpMap::height(float u, float v) const {
    // TextureMap flips v so that v = 1 is the image's top row; do the same.
    return scale * texture.lookup(u, 1.f - v).average();
}

Dir BumpMap::evalBump(const Rarazo::ShadeContext& ctx) const {
    const auto* triangle = dynamic_cast<const Triangle*>(ctx.primitive);
    const SceneGeometryGroup* group = ctx.group;
    if (!triangle || !group || group->mapCoords.size() == 0) return Dir::ZERO;
    const std::uint32_t last = std::uint32_t(group->mapCoords.size() - 1);
    Pos p[3], uv[3];
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t m = triangle->getMapIndex(c);
        if (m == NO_MAPPING) return Dir::ZERO;
        uv[c] = group->mapCoords[int(std::min(m, last))];
        p[c] = group->vertices[int(triangle->vertexIndex[c])];
    }
    if (ctx.instance) {
        const AffineTm tm = ctx.instance->transformAt(ctx.time);
        for (Pos& corner : p) corner = tm * corner;
    }

    // Solve P_u, P_v from the two edges and their mapping-coordinate differences.
    const Dir e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float du1 = uv[1].x - uv[0].x, dv1 = uv[1].y - uv[0].y;
    const float du2 = uv[2].x - uv[0].x, dv2 = uv[2].y - uv[0].y;
    const float det = du1 * dv2 - dv1 * du2;
    if (!(std::fabs(det) > 1e-12f)) return Dir::ZERO;
    const float inv = 1.f / det;
    const Dir pu = (e1 * dv2 - e2 * dv1) * inv;
    const Dir pv = (e2 * du1 - e1 * du2) * inv;
    const Dir normal = cross(pu, pv);
    const float area = length(normal);
    if (!(area > 0.f) || !std::isfinite(area)) return Dir::ZERO;

    const HitGeometry& hit = ctx.hit;
    const float w0 = hit.w0(), w1 = hit.w1(), w2 = hit.w2();
    const float u = w0 * uv[0].x + w1 * uv[1].x + w2 * uv[2].x;
    const float v = w0 * uv[0].y + w1 * uv[1].y + w2 * uv[2].y;
    const float hu = (height(u + du, v) - height(u - du, v)) / (2.f * du);
    const float hv = (height(u, v + dv) - height(u, v - dv)) / (2.f * dv);

    const Dir n(hit.shadingNormal.x, hit.shadingNormal.y, hit.shadingNormal.z);
    const float side = dot(normal, n) < 0.f ? -1.f : 1.f;
    return (cross(n, pv) * hu + cross(pu, n) * hv) * (side / area);
}

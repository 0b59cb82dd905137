#include "scene/lights/PortalTable.h"

#include <algorithm>
#include <cmath>

#include "utils/Distribution1D.h"

namespace {

// Points of a ray at most this far outside a triangle (in barycentric terms) still pass it.
constexpr float EDGE_TOLERANCE = 1e-5f;
// Smallest |cos| a direction may make with a portal: grazing directions would give unbounded
// densities.
constexpr float MIN_COSINE = 1e-3f;

}  // namespace

PortalTable::PortalTable(const std::vector<Scene::Portal>& portals) {
    double total = 0.0;
    for (const Scene::Portal& portal : portals) {
        Triangle t;
        t.a = portal.a;
        t.e1 = portal.b - portal.a;
        t.e2 = portal.c - portal.a;
        const Dir n = cross(t.e1, t.e2);
        const float twice = length(n);
        if (!(twice > 0.f) || !std::isfinite(twice)) continue;  // degenerate: no window
        t.normal = n / twice;
        t.area = 0.5f * twice;
        total += double(t.area);
        t.cumulative = float(total);
        triangles.push_back(t);
    }
    float lower = 0.f;
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        Triangle& t = triangles[k];
        t.cumulative = k + 1 == triangles.size() ? 1.f : float(double(t.cumulative) / total);
        t.probability = t.cumulative - lower;
        lower = t.cumulative;
    }
}

bool PortalTable::sample(const Pos& p, const Vector2& u, Dir& d) const {
    if (triangles.empty()) return false;
    std::size_t k = 0;
    while (k + 1 < triangles.size() && triangles[k].cumulative <= u.x) ++k;
    const Triangle& t = triangles[k];
    const float lower = k == 0 ? 0.f : triangles[k - 1].cumulative;
    const float x = std::clamp((u.x - lower) / t.probability, 0.f, Distribution1D::ONE_BELOW_ONE);
    const float s = std::sqrt(u.y);
    const Pos q = t.a + t.e1 * (s * x) + t.e2 * (s * (1.f - x));
    const Dir to = q - p;
    const float dist = length(to);
    if (!(dist > 0.f)) return false;
    d = to / dist;
    return std::fabs(dot(d, t.normal)) >= MIN_COSINE;
}

float PortalTable::pdf(const Pos& p, const Dir& d) const {
    float sum = 0.f;
    for (const Triangle& t : triangles) {
        // Moller-Trumbore: where the ray p + s d meets the triangle's plane, in barycentrics.
        const Dir pv = cross(d, t.e2);
        const float det = dot(t.e1, pv);
        if (std::fabs(det) < 1e-12f) continue;
        const float inv = 1.f / det;
        const Dir tv = p - t.a;
        const float b1 = dot(tv, pv) * inv;
        if (b1 < -EDGE_TOLERANCE || b1 > 1.f + EDGE_TOLERANCE) continue;
        const Dir qv = cross(tv, t.e1);
        const float b2 = dot(d, qv) * inv;
        if (b2 < -EDGE_TOLERANCE || b1 + b2 > 1.f + EDGE_TOLERANCE) continue;
        const float dist = dot(t.e2, qv) * inv;
        if (!(dist > 0.f)) continue;
        const float cosine = std::fabs(dot(d, t.normal));
        if (cosine < MIN_COSINE) continue;
        sum += t.probability * dist * dist / (cosine * t.area);
    }
    return sum;
}

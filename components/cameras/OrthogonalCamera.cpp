#include "components/cameras/OrthogonalCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace

OrthogonalCamera::OrthogonalCamera(Pixel res, Bucket, const CameraData& data) {
    const float x0 = data.region[0], y0 = data.region[1];
    const float fullW = float(res.x) / (data.region[2] - x0);
    const float fullH = float(res.y) / (data.region[3] - y0);
    const int n = data.origin.count();
    struct Frame {
        Dir w, u, v;
        Pos d;
    };
    auto frameAt = [&](float t) {
        const Pos eye = data.origin.at(t);
        Frame f;
        f.w = normalize(data.target.at(t) - eye);
        const float width = data.orthoWidth.at(t);
        f.u = normalize(cross(f.w, data.up.at(t))) * (width / fullW);
        f.v = normalize(cross(f.u, f.w)) * (width / (fullW * data.orthoAspect.at(t)));
        f.d = eye - (fullW * 0.5f - fullW * x0) * f.u - (fullH * 0.5f - fullH * y0) * f.v;
        return f;
    };
    W = decltype(W)::sampled(n, [&](float t) { return frameAt(t).w; });
    U = decltype(U)::sampled(n, [&](float t) { return frameAt(t).u; });
    V = decltype(V)::sampled(n, [&](float t) { return frameAt(t).v; });
    D = decltype(D)::sampled(n, [&](float t) { return frameAt(t).d; });
}

void OrthogonalCamera::generateRays(const float* times, const Vector2* pixels, const Vector2*,
                                    int count, XYZ* weights, LimitedRay* rays) const {
    for (int i = 0; i < count; ++i) {
        const float t = times[i];
        rays[i].origin = D.at(t) + pixels[i].x * U.at(t) + pixels[i].y * V.at(t);
        rays[i].direction = W.at(t);
        rays[i].tMin = 0.f;
        rays[i].tMax = INF;
        weights[i] = XYZ::WHITE;
    }
}

Vector2 OrthogonalCamera::getImagePosition(float time, const Pos& p) const {
    // U and V are orthogonal, so the coordinates are plain projections.
    const Dir e = p - D.at(time);
    const Dir u = U.at(time), v = V.at(time);
    return Vector2(dot(e, u) / lengthSqr(u), dot(e, v) / lengthSqr(v));
}

XYZ OrthogonalCamera::evalImportance(float time, const Pos& p, const Vector2&, Pos& lensPoint,
                                     Vector2& pixel) const {
    pixel = getImagePosition(time, p);
    lensPoint = D.at(time) + pixel.x * U.at(time) + pixel.y * V.at(time);
    return XYZ::BLACK;
}

float OrthogonalCamera::getProjectedSize(float time, const Pos&, const Dir& n) const {
    const float cs = std::max(std::abs(dot(n, W.at(time))), 0.02f);
    return std::sqrt(length(U.at(time)) * length(V.at(time)) / cs);
}

float OrthogonalCamera::getProjectedTriangleSize(float time, const Pos* corners) const {
    const Pos centroid = (corners[0] + corners[1] + corners[2]) * (1.f / 3.f);
    const Vector2 c = getImagePosition(time, centroid);
    float best = INF;
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, std::max(length(getImagePosition(time, corners[i]) - c), 0.1f));
    }
    return best;
}

float OrthogonalCamera::getProjectedEdgeSize(float time, const Pos& p, const Dir& edge,
                                             const Dir&) const {
    return std::max(length(getImagePosition(time, p + edge) - getImagePosition(time, p)), 0.2f);
}

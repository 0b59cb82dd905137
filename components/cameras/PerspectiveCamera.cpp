#include "components/cameras/PerspectiveCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace

PerspectiveCameraBase::PerspectiveCameraBase(Pixel res, Bucket bucket, const CameraData& data)
    : origin(data.origin),
      resolution(res),
      region(bucket),
      pixelCount(float(res.x) * float(res.y)),
      clipNear(data.clipNear),
      clipFar(data.clipFar) {
    const float x0 = data.region[0], y0 = data.region[1];
    const float fullW = float(res.x) / (data.region[2] - x0);  // pixel size of the full frame
    const float fullH = float(res.y) / (data.region[3] - y0);
    const int n = data.origin.count();

    struct Frame {
        Dir u, v, d, normal;
        float area;
    };
    auto frameAt = [&](float t) {
        const Pos eye = data.origin.at(t);
        const Dir view = normalize(data.target.at(t) - eye);
        const float focus = data.focusDistance.at(t);
        const float step = 2.f * std::tan(data.fov.at(t) * 0.5f) * focus / fullW;
        Frame f;
        f.u = normalize(data.horizontal.at(t)) * step;
        f.v = normalize(data.vertical.at(t)) * step;
        f.d = view * focus - (fullW * 0.5f - fullW * x0) * f.u - (fullH * 0.5f - fullH * y0) * f.v;
        // V x U is the view-plane normal up to its sign, which depends on the handedness of the
        // image axes the host chose; orient it along the view so that clipping distances and
        // importance come out positive either way.
        f.normal = normalize(cross(f.v, f.u));
        if (dot(f.normal, view) < 0.f) f.normal = -f.normal;
        f.area = length(f.u) * length(f.v);
        return f;
    };
    U = decltype(U)::sampled(n, [&](float t) { return frameAt(t).u; });
    V = decltype(V)::sampled(n, [&](float t) { return frameAt(t).v; });
    D = decltype(D)::sampled(n, [&](float t) { return frameAt(t).d; });
    N = decltype(N)::sampled(n, [&](float t) { return frameAt(t).normal; });
    pixelArea = decltype(pixelArea)::sampled(n, [&](float t) { return frameAt(t).area; });
    focusDistance =
        decltype(focusDistance)::sampled(n, [&](float t) { return data.focusDistance.at(t); });

    // Lens frame: columns v r, u r, w r and the eye, so (a, b) of the unit aperture maps to
    // eye + r (a v + b u). Lens radius r = f / (2 fStop) with focal length
    // f = filmWidth / (2 tan(fov / 2)).
    lensFrame = decltype(lensFrame)::sampled(n, [&](float t) {
        const Pos eye = data.origin.at(t);
        const Dir w = normalize(data.target.at(t) - eye);
        const Dir aux = std::abs(w.z) <= 0.999f ? Dir::UNIT_Z : Dir::UNIT_X;
        const Dir u = normalize(cross(aux, w));
        const Dir v = normalize(cross(w, u));
        const float focal = data.filmWidth / (2.f * std::tan(data.fov.at(t) * 0.5f));
        const float r = focal / (2.f * data.fStop);
        const Dir a = v * r, b = u * r, c = w * r;
        return AffineTm(a.x, b.x, c.x, eye.x, a.y, b.y, c.y, eye.y, a.z, b.z, c.z, eye.z);
    });

    // Side planes of the pixel region, from the pinhole rays through its four corners at mid
    // shutter.
    const Vector2 corners[4] = {
        Vector2(float(region.start.x), float(region.start.y)),
        Vector2(float(region.start.x), float(region.end.y)),
        Vector2(float(region.end.x), float(region.end.y)),
        Vector2(float(region.end.x), float(region.start.y)),
    };
    Dir dirs[4];
    for (int i = 0; i < 4; ++i) {
        dirs[i] = normalize(D.at(0.5f) + corners[i].x * U.at(0.5f) + corners[i].y * V.at(0.5f));
    }
    for (int i = 0; i < 4; ++i) frustum[i] = normalize(cross(dirs[i], dirs[(i + 1) % 4]));
}

Vector2 PerspectiveCameraBase::getImagePosition(float time, const Pos& p) const {
    const Pos o = origin.at(time);
    const Dir d = D.at(time), n = N.at(time), u = U.at(time), v = V.at(time);
    const Dir q = p - o;
    // The lens centre is the eye, so the image plane passes through o + D.
    const float s = dot(d, n) / dot(q, n);
    if (!std::isfinite(s) || !(s > 0.f)) return Vector2(INF, INF);
    const Dir e = q * s - d;  // on the image plane, relative to pixel (0, 0)
    // Solve e = x U + y V on two coordinate axes whose 2x2 determinant is not zero.
    int a = 0, b = 1;
    float det = u[a] * v[b] - u[b] * v[a];
    if (det == 0.f) {
        b = 2;
        det = u[a] * v[b] - u[b] * v[a];
    }
    if (det == 0.f) {
        a = 1;
        b = 2;
        det = u[a] * v[b] - u[b] * v[a];
    }
    if (det == 0.f) return Vector2(INF, INF);
    return Vector2((e[a] * v[b] - e[b] * v[a]) / det, (u[a] * e[b] - u[b] * e[a]) / det);
}

XYZ PerspectiveCameraBase::importance(float time, const Pos& p, const Pos& o) const {
    const Dir n = N.at(time);
    const Dir d = normalize(p - o);
    const float c = dot(d, n);
    const float dist =
        std::abs(c) < 1e-5f ? 1e6f : std::abs(dot(origin.at(time) + D.at(time) - o, n) / c);
    const float w = std::max(dist * dist / (c * pixelArea.at(time) * pixelCount), 0.f);
    XYZ result = XYZ::WHITE * w;
    result.f[3] = XYZ::WHITE.average() * w;
    return result;
}

float PerspectiveCameraBase::getProjectedSize(float time, const Pos& p, const Dir& n) const {
    const Pos o = origin.at(time);
    const Dir toP = p - o;
    const float len = length(toP);
    const Dir e = toP / len;
    const Dir normal = N.at(time);
    const Vector2 px = getImagePosition(time, p);
    float dist;
    const bool inside = std::isfinite(px.x) && std::isfinite(px.y) && px.x >= region.start.x &&
                        px.x < region.end.x && px.y >= region.start.y && px.y < region.end.y;
    if (!inside) {
        dist = focusDistance.at(time) * 0.3f;
    } else {
        dist = std::abs(dot(D.at(time), normal) / dot(e, normal));
    }
    const float cs = std::max(std::abs(dot(n, e)), 0.02f);
    const float cv = std::max(std::abs(dot(normal, e)), 0.2f);
    return len * std::sqrt(pixelArea.at(time) * cv / (dist * dist)) / std::sqrt(cs);
}

float PerspectiveCameraBase::getProjectedTriangleSize(float time, const Pos* corners) const {
    // The triangle's size in pixels: the smallest distance from a projected corner to the
    // projected centroid, at least 0.1 pixel; +inf when a point does not project.
    const Pos centroid = (corners[0] + corners[1] + corners[2]) * (1.f / 3.f);
    const Vector2 c = getImagePosition(time, centroid);
    if (!std::isfinite(c.x)) return INF;
    float best = INF;
    for (int i = 0; i < 3; ++i) {
        const Vector2 p = getImagePosition(time, corners[i]);
        if (!std::isfinite(p.x)) return INF;
        best = std::min(best, std::max(length(p - c), 0.1f));
    }
    return best;
}

float PerspectiveCameraBase::getProjectedEdgeSize(float time, const Pos& p, const Dir& edge,
                                                  const Dir&) const {
    // The edge's length in pixels, at least 0.2 pixel; +inf when an end does not project.
    const Vector2 a = getImagePosition(time, p);
    const Vector2 b = getImagePosition(time, p + edge);
    if (!std::isfinite(a.x) || !std::isfinite(b.x)) return INF;
    return std::max(length(b - a), 0.2f);
}

template <class Lens>
PerspectiveCamera<Lens>::PerspectiveCamera(Pixel res, Bucket bucket, const CameraData& data)
    : PerspectiveCameraBase(res, bucket, data), lens(data, lensFrame) {}

template <class Lens>
void PerspectiveCamera<Lens>::generateRays(const float* times, const Vector2* pixels,
                                           const Vector2* lensSamples, int count, XYZ* weights,
                                           LimitedRay* rays) const {
    for (int i = 0; i < count; ++i) {
        const float t = times[i];
        const Pos eye = origin.at(t);
        const Pos o = lens.lensPoint(lensSamples[i], t, eye);
        const Pos focusPoint = eye + D.at(t) + pixels[i].x * U.at(t) + pixels[i].y * V.at(t);
        const Dir d = normalize(focusPoint - o);
        // Clipping distances are measured along the view axis.
        const float c = dot(d, N.at(t));
        rays[i].origin = o;
        rays[i].direction = d;
        rays[i].tMin = clipNear / c;
        rays[i].tMax = clipFar / c;
        weights[i] = XYZ::WHITE;
    }
}

template <class Lens>
XYZ PerspectiveCamera<Lens>::evalImportance(float time, const Pos& p, const Vector2& lensSample,
                                            Pos& lensPoint, Vector2& pixel) const {
    const Pos eye = origin.at(time);
    lensPoint = lens.lensPoint(lensSample, time, eye);
    // The camera ray from the lens point through p crosses the plane in focus where the pixel's
    // rays all meet (generateRays): that point's pinhole projection is the pixel. Through the
    // centre of the lens, that is p's own projection.
    const Dir toP = p - lensPoint;
    const Dir n = N.at(time);
    const float along = dot(toP, n);
    if (!(along > 0.f)) {
        pixel = Vector2(INF, INF);
        return XYZ::BLACK;
    }
    const Pos focused = lensPoint + toP * (dot(eye + D.at(time) - lensPoint, n) / along);
    pixel = getImagePosition(time, focused);
    return importance(time, p, lensPoint);
}

template class PerspectiveCamera<NoDof>;
template class PerspectiveCamera<CircleDof>;
template class PerspectiveCamera<BokehDof>;
template class PerspectiveCamera<ImgBokehDof>;

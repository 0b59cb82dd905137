#include "scene/geometry/primitives/TriangleCopies.h"

#include <algorithm>
#include <utility>

#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/TransformedTriangle.h"

namespace TriangleCopies {

TransformedTriangle* placeStatic(const Pos (&corners)[3], const std::uint32_t (&maps)[3],
                                 const AffineTm& tm) {
    auto* copy = new TransformedTriangle;
    for (int c = 0; c < 3; ++c) {
        copy->vertices[c] = tm * corners[c];
        copy->mapIndex[c] = maps[c];
    }
    const Dir faceNormal = cross(corners[1] - corners[0], corners[2] - corners[0]);
    const Dir carried = tm.getLinear().inverse().transposed() * faceNormal;
    const Dir transformedFace =
        cross(copy->vertices[1] - copy->vertices[0], copy->vertices[2] - copy->vertices[0]);
    if (!(dot(transformedFace, carried) > 0.f)) {
        std::swap(copy->vertices[1], copy->vertices[2]);
        std::swap(copy->mapIndex[1], copy->mapIndex[2]);
    }
    return copy;
}

AffineTm instanceSample(const SceneInstance& instance, int i) {
    const int n = int(instance.tmCount);
    if (n <= 1) return n == 1 ? instance.tms[0] : instance.tm;
    const float s = float(i) / (float(n - 1) + 1e-6f) * float(n - 1);
    const int k = std::min(int(s), n - 2);
    const float f = s - float(k);
    return instance.tms[k] * (1.f - f) + instance.tms[k + 1] * f;
}

}  // namespace TriangleCopies

#pragma once

#include "core/Object.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"

namespace Abstract {

/// Turns pixel samples into primary rays and, the other way round, projects scene points onto
/// the image. Built per frame; immutable afterwards; every query is const and takes a normalised
/// shutter time in [0, 1]. Pixel coordinates are continuous coordinates of the rendered image.
class Camera : public Polymorphic, private Noncopyable {
public:
    /// Fills `count` primary rays (world space, unit directions) and sets every weight to white.
    /// `lensSamples` are two uniform numbers per ray, ignored without depth of field.
    virtual void generateRays(const float* times, const Vector2* pixels, const Vector2* lensSamples,
                              int count, XYZ* weights, LimitedRay* rays) const = 0;
    /// Where `p` lies on the image; (+inf, +inf) when it is behind the camera or not projectable.
    virtual Vector2 getImagePosition(float time, const Pos& p) const = 0;
    /// The camera's response to light arriving from `p` (light tracing): writes the lens point
    /// used and the pixel; the fourth lane of the result carries the mean of the three channels.
    virtual XYZ evalImportance(float time, const Pos& p, const Vector2& lensSample, Pos& lensPoint,
                               Vector2& pixel) const = 0;
    virtual bool isPerspective() const = 0;
    /// World-space size of one pixel's footprint at `p` on a surface with normal `n`.
    virtual float getProjectedSize(float time, const Pos& p, const Dir& n) const = 0;
    /// Projected size of a triangle (three corners), to drive subdivision.
    virtual float getProjectedTriangleSize(float time, const Pos* corners) const = 0;
    /// Projected size of an edge from `p` along `edge`, on a surface with normal `n`.
    virtual float getProjectedEdgeSize(float time, const Pos& p, const Dir& edge,
                                       const Dir& n) const = 0;
};

}  // namespace Abstract

#pragma once

#include "components/AbstractCamera.h"
#include "components/CameraData.h"
#include "structs/Bucket.h"
#include "structs/Pixel.h"
#include "utils/adt/Animated.h"

/// Parallel projection: every ray has the view direction and starts on the image plane through
/// the eye, at D + x U + y V for continuous pixel (x, y) of the rendered image.
class OrthogonalCamera final : public Abstract::Camera {
public:
    OrthogonalCamera(Pixel resolution, Bucket region, const CameraData& data);

    void generateRays(const float* times, const Vector2* pixels, const Vector2* lensSamples,
                      int count, XYZ* weights, LimitedRay* rays) const override;
    Vector2 getImagePosition(float time, const Pos& p) const override;
    /// Light from a point reaches a parallel-projection camera along one direction only, which
    /// a light path hits with probability zero: the importance is black.
    XYZ evalImportance(float time, const Pos& p, const Vector2& lensSample, Pos& lensPoint,
                       Vector2& pixel) const override;
    bool isPerspective() const override { return false; }
    /// The pixel footprint does not shrink with distance: sqrt(pixel area / surface cosine).
    float getProjectedSize(float time, const Pos& p, const Dir& n) const override;
    float getProjectedTriangleSize(float time, const Pos* corners) const override;
    float getProjectedEdgeSize(float time, const Pos& p, const Dir& edge,
                               const Dir& n) const override;

private:
    Rarazo::Animated<Dir> W, U, V;
    Rarazo::Animated<Pos> D;
};

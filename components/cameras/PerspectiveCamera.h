#pragma once

#include "components/AbstractCamera.h"
#include "components/CameraData.h"
#include "components/cameras/LensModels.h"
#include "structs/Bucket.h"
#include "structs/Pixel.h"
#include "utils/adt/Animated.h"

/// What every perspective camera precomputes, per time sample of the eye (each an animated
/// value with the eye's sample count): the pixel steps U and V on the plane in focus, the vector
/// D from the lens centre to pixel (0, 0) of the full frame on that plane, the view-plane normal
/// N and the pixel area. Continuous pixel (x, y) of the rendered image is seen at
/// lensCentre + D + x U + y V.
class PerspectiveCameraBase : public Abstract::Camera {
public:
    PerspectiveCameraBase(Pixel resolution, Bucket region, const CameraData& data);

    Vector2 getImagePosition(float time, const Pos& p) const override;
    bool isPerspective() const override { return true; }
    float getProjectedSize(float time, const Pos& p, const Dir& n) const override;
    float getProjectedTriangleSize(float time, const Pos* corners) const override;
    float getProjectedEdgeSize(float time, const Pos& p, const Dir& edge,
                               const Dir& n) const override;

    /// Clip planes of the pixel region (unit normals of the four side planes through the eye).
    Dir frustum[4];

protected:
    /// The importance weight of a point seen from lens point `o` (which the caller chose).
    XYZ importance(float time, const Pos& p, const Pos& o) const;

    Rarazo::Animated<Pos> origin;
    Rarazo::Animated<Dir> U, V, D, N;
    Rarazo::Animated<float> pixelArea;
    Rarazo::Animated<float> focusDistance;
    LensFrame lensFrame;
    Pixel resolution;
    Bucket region;
    float pixelCount;
    float clipNear, clipFar;
};

/// The perspective camera with a lens model: `NoDof` (pinhole), `CircleDof`, `BokehDof` or
/// `ImgBokehDof`.
template <class Lens>
class PerspectiveCamera final : public PerspectiveCameraBase {
public:
    PerspectiveCamera(Pixel resolution, Bucket region, const CameraData& data);

    void generateRays(const float* times, const Vector2* pixels, const Vector2* lensSamples,
                      int count, XYZ* weights, LimitedRay* rays) const override;
    XYZ evalImportance(float time, const Pos& p, const Vector2& lensSample, Pos& lensPoint,
                       Vector2& pixel) const override;

private:
    Lens lens;
};

extern template class PerspectiveCamera<NoDof>;
extern template class PerspectiveCamera<CircleDof>;
extern template class PerspectiveCamera<BokehDof>;
extern template class PerspectiveCamera<ImgBokehDof>;

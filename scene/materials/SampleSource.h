#pragma once

#include "core/Object.h"
#include "structs/Vector2.h"

namespace Abstract {

/// Where shading draws its random numbers: the current sample's stream, one well-distributed
/// sequence per decision `dimension`. The renderer's pixel samplers are such sources, so that a
/// seed reproduces every decision a material or BSDF takes. Used by one thread at a time.
class SampleSource : public Polymorphic {
public:
    /// Writes `count` values in [0, 1) for decision `dimension` of the current sample.
    virtual void getSamples1D(int dimension, int count, float* out) = 0;
    /// Writes `count` points in [0, 1)^2 for decision `dimension` of the current sample.
    virtual void getSamples2D(int dimension, int count, Vector2* out) = 0;
};

}  // namespace Abstract

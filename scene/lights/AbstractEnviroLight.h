#pragma once

#include "scene/lights/AbstractLight.h"

namespace Abstract {

/// Light arriving from infinitely far away in every direction not blocked by the scene. Points
/// "on" it are placed beyond the scene's bounding sphere along the sampled direction, so that a
/// shadow ray towards them crosses the whole scene.
class EnviroLight : public AreaLight {
public:
    bool isInfinite() const override { return true; }
};

}  // namespace Abstract

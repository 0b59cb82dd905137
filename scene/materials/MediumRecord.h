#pragma once

#include <cstdint>

#include "core/Export.h"

namespace Abstract {
class Material;
}

/// The medium a ray travels in: the refracting material it entered (null for the scene's outer
/// medium), its absorption colour and its index of refraction. 32 bytes, copied per vertex.
struct MediumRecord {
    const Abstract::Material* material = nullptr;
    std::uint64_t link = 0;  ///< reserved for nested-media bookkeeping
    float attenuation[3] = {0.f, 0.f, 0.f};
    float ior = 1.f;

    /// The outer medium: no material, index of refraction 1.
    static const MediumRecord DEFAULT;
};

static_assert(sizeof(MediumRecord) == 32);

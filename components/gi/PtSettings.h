#pragma once

#include "core/Export.h"

namespace Abstract {
class Settings;
}

/// The path-tracing parameters every path continuation reads, fixed for a render.
struct RARAZO_API PtSettings {
    /// Reads pathtracingSamples, lights.areaSamplesMult, raycaster.maxDepth,
    /// maxPtSampleIntensity (0: no clamp), gi.pathtracing.directMode and the importance settings.
    explicit PtSettings(const Abstract::Settings& settings);

    const void* renderer = nullptr;
    float samples;
    float areaSamplesMult;
    int maxDepth;
    float maxSampleIntensity;  ///< mean radiance above which one sample is scaled down
    bool hitLights;            ///< emitters found by BSDF-sampled rays count
    bool sampleLights;         ///< lights are sampled explicitly
    bool useImportance;
    bool debugColor;
    float importanceFraction;
};

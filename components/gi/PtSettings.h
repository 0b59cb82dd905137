#pragma once

#include "core/Export.h"

namespace Abstract {
class Settings;
}

/// How a path's vertices find direct light (`gi.pathtracing.directMode`).
enum class DirectMode {
    SAMPLE_LIGHTS,  ///< light samples only; emitters hit by BSDF-sampled rays do not count
    HIT_LIGHTS,     ///< BSDF-sampled rays only
    COMBINED,       ///< both, weighed by the power heuristic
};

/// The path-tracing parameters every path continuation reads, fixed for a render.
struct PtSettings {
    /// Reads pathtracingSamples, lights.areaSamplesMult, raycaster.maxDepth,
    /// maxPtSampleIntensity (0: no clamp), gi.pathtracing.directMode and the importance settings.
    explicit PtSettings(const Abstract::Settings& settings);

    const void* renderer = nullptr;
    float samples;
    float areaSamplesMult;
    int maxDepth;
    float maxSampleIntensity;  ///< mean radiance above which one sample is scaled down
    DirectMode directMode;
    bool useImportance;
    bool debugColor;
    float importanceFraction;

    /// Emitters found by BSDF-sampled rays count.
    bool hitsLights() const { return directMode != DirectMode::SAMPLE_LIGHTS; }
    /// Lights are sampled explicitly.
    bool samplesLights() const { return directMode != DirectMode::HIT_LIGHTS; }
};

#pragma once

#include <algorithm>

#include "scene/lights/AbstractLight.h"
#include "scene/lights/LightSample.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "utils/adt/ScratchArray.h"

/// The steps the direct-light solvers share in choosing lights and serving their samples.
namespace LightChoice {

/// Most light samples one call serves: the direct-light estimate's batch.
constexpr int MAX_SAMPLES = 128;

/// Largest value a rescaled random number takes, so that it stays below 1 after rounding.
constexpr float ONE_BELOW_ONE = 0.9999999f;

/// Rescales x from [lower, upper) to [0, 1): a random number that chose an interval is reused
/// inside it.
inline float rescale(float x, float lower, float upper) {
    const float width = upper - lower;
    if (!(width > 0.f)) return 0.f;
    return std::clamp((x - lower) / width, 0.f, ONE_BELOW_ONE);
}

/// Index of the first entry of the ascending `cumulative` (n entries) greater than x; the last
/// entry when none is (rounding at the top end).
template <class Get>
int upperBound(int n, float x, Get cumulative) {
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (cumulative(mid) > x) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

/// Serves the `m` (at most MAX_SAMPLES) light samples of a shading point `point` whose lights
/// are chosen: sample i goes to light `chosen[i]` (-1: none, an unusable sample) with the random
/// numbers `u[i]`, rescaled within that choice. The samples are grouped by light so that each
/// light draws its share in one batched call; each result keeps its sample's position in `out`
/// and `points`, its pdf multiplied by `choice(i, light)` (the probability of the choice).
/// `lightAt` maps a choice to its light.
template <class LightAt, class Choice>
void sampleByLight(float time, const Pos& point, int m, const Vector2* u, const int* chosen,
                   LightAt lightAt, Choice choice, LightSample* out, Pos* points) {
    int order[MAX_SAMPLES];
    for (int i = 0; i < m; ++i) order[i] = i;
    std::sort(order, order + m, [&](int a, int b) { return chosen[a] < chosen[b]; });
    Rarazo::ScratchArray<Vector2, MAX_SAMPLES> runSamples;
    Rarazo::ScratchArray<LightSample, MAX_SAMPLES> runOut;
    Rarazo::ScratchArray<Pos, MAX_SAMPLES> runPoints;
    for (int r = 0; r < m;) {
        const int light = chosen[order[r]];
        int end = r;
        while (end < m && chosen[order[end]] == light) {
            runSamples[end - r] = u[order[end]];
            ++end;
        }
        const int runLength = end - r;
        if (light >= 0) {
            const Abstract::Light& source = lightAt(light);
            source.sampleIllumination(time, point, runSamples, runLength, runOut, runPoints);
        }
        for (int k = 0; k < runLength; ++k) {
            const int i = order[r + k];
            if (light < 0) {
                out[i].setUnusable();
                points[i] = point;
                continue;
            }
            out[i] = runOut[k];
            out[i].scalePdf(choice(i, light));
            points[i] = runPoints[k];
        }
        r = end;
    }
}

}  // namespace LightChoice

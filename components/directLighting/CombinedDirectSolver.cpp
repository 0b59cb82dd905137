#include "components/directLighting/CombinedDirectSolver.h"

#include <algorithm>
#include <cmath>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/directLighting/LightChoice.h"
#include "core/Exception.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/ShadeContext.h"
#include "utils/adt/ScratchArray.h"

using LightChoice::ONE_BELOW_ONE;
using LightChoice::rescale;
using LightChoice::upperBound;

CombinedDirectSolver::CombinedDirectSolver(const Abstract::Settings& settings)
    : wantedLocal(settings.getFloat(PropertyId::LIGHT_SOLVER_LOCAL_FRAC)),
      wantedGlobal(settings.getFloat(PropertyId::LIGHT_SOLVER_GLOBAL_FRAC)) {}

bool CombinedDirectSolver::init(const Rarazo::Stack<Abstract::Light*, int>& lights,
                                const BoundingBox<Pos>& sceneBox) {
    candidates.clear();
    const float sceneScale = length(sceneBox.max - sceneBox.min) * 0.25f;
    float total = 0.f, infiniteSum = 0.f;
    for (int i = 0; i < lights.size(); ++i) {
        Abstract::Light* light = lights[i];
        float w = light->getSelectionPower();
        if (light->isInfinite()) w *= sceneScale * sceneScale;
        if (!(w > 0.f) || !std::isfinite(w)) {
            light->selectionIndex = -1;
            continue;
        }
        if (light->isInfinite()) infiniteSum += w;
        light->selectionIndex = candidates.size();
        candidates.push(Candidate{light, w, 0.f});
        total += w;
    }
    // Infinite lights never take more than two thirds of the selection weight: an environment
    // that outshines everything would otherwise starve the local lights of samples.
    if (infiniteSum > 0.f && candidates.size() > 2) {
        const float excess = infiniteSum - 2.f * (total - infiniteSum);
        if (excess > 0.f) {
            total = 0.f;
            for (Candidate& c : candidates) {
                if (c.light->isInfinite()) c.weight -= c.weight / infiniteSum * excess;
                total += c.weight;
            }
        }
    }
    float running = 0.f;
    for (Candidate& c : candidates) {
        c.weight = total > 0.f ? c.weight / total : 0.f;
        running += c.weight;
        c.cumulative = running;
    }

    localFrac = wantedLocal;
    globalFrac = std::min(wantedGlobal, 1.f - localFrac);
    uniformFrac = 1.f - localFrac - globalFrac;
    if (candidates.size() > Rarazo::LocalLightDistribution::MAX_LIGHTS) {
        localFrac = 0.f;
        const float sum = globalFrac + uniformFrac;
        if (sum < 1e-6f) {
            globalFrac = uniformFrac = 0.5f;
        } else {
            globalFrac /= sum;
            uniformFrac /= sum;
        }
    }
    thresholds[0] = localFrac;
    thresholds[1] = thresholds[0] + globalFrac;
    thresholds[2] = thresholds[1] + uniformFrac;
    return true;
}

void CombinedDirectSolver::prepareLocal(const Rarazo::ShadeContext& ctx, const Pos& point,
                                        const Dir& normal,
                                        Rarazo::LocalLightDistribution& work) const {
    if (work.isBuilt()) return;
    const int n = std::min(candidates.size(), int(Rarazo::LocalLightDistribution::MAX_LIGHTS));
    float running = 0.f;
    for (int i = 0; i < n; ++i) {
        const float e = candidates[i].light->estimateContribution(ctx.time, point, normal);
        running += std::isfinite(e) ? std::max(e, 0.f) : 0.f;
        work.cumulative[i] = running;
    }
    if (n > 0 && work.cumulative[n - 1] < 1e-6f) work.cumulative[n - 1] = 1e-6f;
    work.count = n;
}

int CombinedDirectSolver::choose(const Rarazo::LocalLightDistribution& work, Vector2& u) const {
    const int count = candidates.size();
    const float x = thresholds[2] * u.x;
    int strategy = 0;
    while (strategy < 2 && !(thresholds[strategy] > x)) ++strategy;
    const float lower = strategy == 0 ? 0.f : thresholds[strategy - 1];
    u.x = rescale(x, lower, thresholds[strategy]);
    switch (strategy) {
        case 0: {
            const float total = work.cumulative[work.count - 1];
            const float y = u.x * total;
            const int i = upperBound(work.count, y, [&](int k) { return work.cumulative[k]; });
            u.x = rescale(y, i == 0 ? 0.f : work.cumulative[i - 1], work.cumulative[i]);
            return i;
        }
        case 1: {
            const float y = u.x * candidates[count - 1].cumulative;
            const int i = upperBound(count, y, [&](int k) { return candidates[k].cumulative; });
            u.x = rescale(y, i == 0 ? 0.f : candidates[i - 1].cumulative, candidates[i].cumulative);
            return i;
        }
        case 2: {
            const float k = u.x * float(count);
            const int i = std::min(int(k), count - 1);
            u.x = std::min(k - float(i), ONE_BELOW_ONE);
            return i;
        }
        default: Exception::todoAt("components/directLighting/CombinedDirectSolver", 140);
    }
}

float CombinedDirectSolver::probability(int index,
                                        const Rarazo::LocalLightDistribution& work) const {
    float p = candidates[index].weight * globalFrac + uniformFrac / float(candidates.size());
    if (usesLocal() && work.isBuilt() && index < work.count) {
        const float lower = index == 0 ? 0.f : work.cumulative[index - 1];
        p += localFrac * (work.cumulative[index] - lower) / work.cumulative[work.count - 1];
    }
    return p;
}

void CombinedDirectSolver::sample(const Rarazo::ShadeContext& ctx, const Pos& point,
                                  const Dir& normal, Rarazo::LocalLightDistribution& work, int n,
                                  const Vector2* u, LightSample* out, Pos* points) const {
    if (candidates.size() == 0) {
        for (int i = 0; i < n; ++i) out[i].setUnusable();
        return;
    }
    if (usesLocal()) prepareLocal(ctx, point, normal, work);
    if (n == 1) {
        // One sample (a path's vertex at one sample per pixel): no runs to group.
        Vector2 v = u[0];
        const int light = choose(work, v);
        candidates[light].light->sampleIllumination(ctx.time, point, &v, 1, out, points);
        out[0].scalePdf(probability(light, work));
        return;
    }
    constexpr int BATCH = LightChoice::MAX_SAMPLES;
    Rarazo::ScratchArray<Vector2, BATCH> rescaled;
    int chosen[BATCH];
    for (int start = 0; start < n; start += BATCH) {
        const int m = std::min(BATCH, n - start);
        for (int i = 0; i < m; ++i) {
            rescaled[i] = u[start + i];
            chosen[i] = choose(work, rescaled[i]);
        }
        LightChoice::sampleByLight(
            ctx.time, point, m, rescaled, chosen,
            [&](int light) -> const Abstract::Light& { return *candidates[light].light; },
            [&](int, int light) { return probability(light, work); }, out + start, points + start);
    }
}

float CombinedDirectSolver::selectionProbability(const Abstract::Light& light,
                                                 const Rarazo::ShadeContext& ctx, const Pos& point,
                                                 const Dir& normal,
                                                 Rarazo::LocalLightDistribution& work) const {
    const int index = light.selectionIndex;
    if (index < 0 || index >= candidates.size() || candidates[index].light != &light) return 0.f;
    if (usesLocal()) prepareLocal(ctx, point, normal, work);
    return probability(index, work);
}

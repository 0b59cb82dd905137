#pragma once

#include "components/directLighting/AbstractDirectLightingSolver.h"

namespace Abstract {
class Settings;
}

/// Chooses lights by a mixture of three strategies, so that no single bad guess starves a light:
/// - local: proportional to each light's estimated contribution at the shading point (only up
///   to 15 candidates, since it costs one estimate per light and point);
/// - global: proportional to the lights' selection powers;
/// - uniform: every candidate alike.
/// The density of every sample is that of the mixture (the one-sample MIS "balance" over the
/// three strategies, Veach 1997, sec. 9.2.2), so the estimate stays unbiased whichever strategy
/// drew it. Infinite lights are weighted by the squared scene size and capped at two thirds of
/// the total selection weight.
class CombinedDirectSolver : public Abstract::DirectLightingSolver {
public:
    struct Candidate {
        Abstract::Light* light;
        float weight;      ///< normalised selection weight
        float cumulative;  ///< running sum of `weight`
    };

    /// Reads lightSolver.localFrac and lightSolver.globalFrac.
    explicit CombinedDirectSolver(const Abstract::Settings& settings);

    bool init(const Rarazo::Stack<Abstract::Light*, int>& lights,
              const BoundingBox<Pos>& sceneBox) override;
    void prepareLocal(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                      Rarazo::LocalLightDistribution& work) const override;
    void sample(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                Rarazo::LocalLightDistribution& work, int n, const Vector2* u, LightSample* out,
                Pos* points) const override;
    float selectionProbability(const Abstract::Light& light, const Rarazo::ShadeContext& ctx,
                               const Pos& point, const Dir& normal,
                               Rarazo::LocalLightDistribution& work) const override;

    int candidateCount() const { return candidates.size(); }
    const Candidate& candidate(int i) const { return candidates[i]; }
    float localFrac = 0.f, globalFrac = 0.f, uniformFrac = 0.f;

private:
    bool usesLocal() const { return localFrac > 1e-6f; }
    /// Chooses the candidate for `u.x` by the mixture and rescales `u.x` inside its choice.
    int choose(const Rarazo::LocalLightDistribution& work, Vector2& u) const;
    float probability(int index, const Rarazo::LocalLightDistribution& work) const;

    float wantedLocal, wantedGlobal;
    float thresholds[3] = {};  ///< cumulative strategy fractions
    Rarazo::Stack<Candidate, int> candidates;
};

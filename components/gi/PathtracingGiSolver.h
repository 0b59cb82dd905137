#pragma once

#include "components/gi/AbstractGiSolver.h"

class SessionView;

/// Unbiased path tracing: every vertex continues its path by sampling its BSDF (and the lights,
/// weighted by multiple importance sampling), deeper vertices being shaded by the secondary
/// solver.
class PathtracingGiSolver : public Abstract::PrimaryGiSolver,
                                       public Abstract::SecondaryGiSolver {
public:
    explicit PathtracingGiSolver(const SessionView& session);

    /// Marks the context as inside a path continuation (so the vertices it reaches use the
    /// secondary solver), clears the bins and continues the path.
    void computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    int solverTag() const override { return 1; }
    bool isPathTracing() const override { return true; }
    /// A separate secondary solver only when gi.secondarySolver asks for another kind.
    bool needsSecondarySolver() const override { return otherSecondary; }

private:
    const SessionView& session;
    bool otherSecondary;
};

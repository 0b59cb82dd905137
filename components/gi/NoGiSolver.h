#pragma once

#include "components/gi/AbstractGiSolver.h"

class SessionView;

/// No indirect light: a vertex receives direct light from the lights only.
class NoGiSolver : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    explicit NoGiSolver(const SessionView& session) : session(session) {}

    /// Clears the bins and adds the direct-light estimate of the lighting engine (point lights
    /// are added by the shading step itself, after the solver).
    void computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    int solverTag() const override { return 0; }
    bool needsSecondarySolver() const override { return false; }

private:
    const SessionView& session;
};

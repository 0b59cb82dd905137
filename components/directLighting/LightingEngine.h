#pragma once

#include "core/Object.h"

namespace Abstract {
class PrimaryGiSolver;
class SecondaryGiSolver;
}  // namespace Abstract

/// Owns the session's lights, its direct-light solver and its GI solvers.
class RARAZO_API LightingEngine : public Polymorphic, private Noncopyable {
public:
    ~LightingEngine() override;

    /// Installs new GI solvers and destroys the replaced ones. `secondary` may be the same object
    /// as `primary` (one solver serving both roles) or null for the same meaning.
    void setGiSolvers(Abstract::PrimaryGiSolver* primary, Abstract::SecondaryGiSolver* secondary);

    /// Builds the light power distribution the direct-light estimate samples from.
    void precomputeLightDistribution(unsigned flags);

    Abstract::PrimaryGiSolver* primarySolver() const { return primary; }
    Abstract::SecondaryGiSolver* secondarySolver() const { return secondary; }

private:
    void destroySolvers();

    Abstract::PrimaryGiSolver* primary = nullptr;
    Abstract::SecondaryGiSolver* secondary = nullptr;
    unsigned lightFlags = 0;
};

#pragma once

#include "core/Object.h"

namespace Abstract {

/// Global illumination at a shaded vertex. Every solver implements both roles below, so one
/// object may serve as primary (camera vertex) and secondary (deeper vertices) solver.
class RARAZO_API GiSolver : public Polymorphic, private Noncopyable {
public:
    /// Precomputation before (each pass of) rendering, for cache-based solvers.
    virtual void precomputeGi() {}
    /// Flags this solver adds to the light-distribution precomputation.
    virtual unsigned lightPrecomputationFlags() const { return 0; }
};

class RARAZO_API PrimaryGiSolver : public virtual GiSolver {
public:
    /// True when deeper vertices need a solver of their own (`gi.secondarySolver`); false when
    /// this solver serves as its own secondary.
    virtual bool needsSecondarySolver() const = 0;
};

class RARAZO_API SecondaryGiSolver : public virtual GiSolver {};

}  // namespace Abstract

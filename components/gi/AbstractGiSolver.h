#pragma once

#include <cstddef>

#include "core/Object.h"

class FileReader;
class FileWriter;

namespace Rarazo {
struct ShadeContext;
struct ShadeResult;
}  // namespace Rarazo

namespace Abstract {

/// Global illumination at a shaded vertex. Every solver implements both roles below, so one
/// object may serve as primary (camera vertex) and secondary (deeper vertices) solver.
/// Read-only while rendering: `computeGi` runs on all render threads at once.
class GiSolver : public Polymorphic, private Noncopyable {
public:
    /// Clears the result's lighting bins and adds the light this vertex scatters towards the
    /// viewer (direct light included); the vertex's BSDF block is prepared.
    virtual void computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const = 0;
    /// Precomputation before (each pass of) rendering, for cache-based solvers.
    virtual void precomputeGi() {}
    /// True for solvers whose precomputed data `save` writes and `load` reads; the others have
    /// no file, and the host leaves any file named for one alone.
    virtual bool hasSavedData() const { return false; }
    /// Writes the solver's precomputed data.
    virtual void save(FileWriter&) const {}
    /// Reads precomputed data written by `save`.
    virtual void load(FileReader&) {}
    virtual std::size_t getMemoryUsage() const { return 48; }
    /// Statistics code of the solver kind.
    virtual int solverTag() const = 0;
    /// Flags this solver adds to the light-distribution precomputation.
    virtual unsigned lightPrecomputationFlags() const { return 0; }
};

class PrimaryGiSolver : public virtual GiSolver {
public:
    /// True for plain path tracing at the camera vertex.
    virtual bool isPathTracing() const { return false; }
    /// True when deeper vertices need a solver of their own (`gi.secondarySolver`); false when
    /// this solver serves as its own secondary.
    virtual bool needsSecondarySolver() const = 0;
};

class SecondaryGiSolver : public virtual GiSolver {};

}  // namespace Abstract

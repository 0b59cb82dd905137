#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "api/AbstractVisualizer.h"
#include "components/gi/AbstractGiSolver.h"
#include "components/gi/hdCache/HdRecord.h"
#include "components/gi/hdCache/HdRecordTree.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Stack.h"

class SessionView;

namespace Abstract {
class Settings;
}

/// A radiance cache for glossy and diffuse interreflection: short path-traced estimates of the
/// light surface points scatter ("records") are stored at scattered points and interpolated at
/// nearby shading points whose position, normal and (for the less diffuse ones) viewing
/// direction are close, in the spirit of irradiance caching (Ward et al. 1988) extended to
/// view-dependent radiance. Where no record is close enough a new one is computed, or the vertex
/// is path traced as by PathtracingGiSolver.
///
/// Records are created by a precomputation over camera paths (`precomputeGi`) and while
/// rendering; the record array and the search tree are shared by all render threads under a
/// reader-writer lock: lookups share it, creating a record takes it alone only to append it
/// (the estimate itself is computed outside the lock). Can be saved to and loaded from a file.
class HdCacheGiSolver final : public Abstract::PrimaryGiSolver,
                              public Abstract::SecondaryGiSolver,
                              public Visualisable {
public:
    /// The gi.hdCache.* settings as the cache uses them.
    struct Config {
        float precompMult = 1.f;      ///< precomputation paths per pixel of the render region
        int interpolationCount = 3;   ///< most records blended at a point
        float dirSensitivity = 2.f;   ///< weight of the viewing-direction difference
        float posSensitivity = 20.f;  ///< divides the search radius
        float normalSensitivity = 3.f;
        /// Sample multiplier of a record's estimate: gi.hdCache.ptSamples / pathtracingSamples.
        float recordSampleMultiplier = 16.f;
        float smoothing = 2.f;    ///< search radius multiplier; weights are 1 - error / smoothing
        float minDiffuse = 0.1f;  ///< least diffuse fraction of a cached point: 1 - glossyThreshold
        int maxRecords = 100000;
        /// Records are created while rendering only before this many completed passes.
        std::uint64_t writePassesLimit = 2147483647;

        /// Reads the gi.hdCache.* settings, pathtracingSamples and renderer.
        static Config fromSettings(const Abstract::Settings& settings);
    };

    /// Outcome of an interpolation attempt.
    enum Lookup : int {
        INTERPOLATED = 0,   ///< the value is known (interpolated, or black for a black BSDF)
        NO_RECORD = 1,      ///< cacheable, but no record near enough
        NOT_CACHEABLE = 2,  ///< too glossy, too close or reached by too sharp a ray
    };

    /// A shading point as the records are compared with it.
    struct Query {
        Pos position;
        Dir normal;
        Dir towardsViewer;   ///< unit vector back along the ray that reached the point
        float rho = 1.f;     ///< diffuse fraction of the BSDF
        float radius = 0.f;  ///< records within radius * smoothing are considered
    };

    /// A blended value and transparency.
    struct Estimate {
        XYZ value;
        float transparency = 0.f;
    };

    /// `primary`: the solver plays the primary role (and serves as its own secondary unless
    /// gi.secondarySolver names another kind).
    HdCacheGiSolver(const SessionView& session, bool primary);
    ~HdCacheGiSolver() override;

    /// Interpolates the records near the vertex into the diffuse GI bin; where none is near
    /// enough, creates one (at depth 9 and less, below maxRecords and while the pass limit
    /// allows, after a ray of density below 1 on the path) or path traces the vertex.
    void computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    /// Traces precompMult camera paths per pixel of the render region, creating records along
    /// them, then rebuilds the search tree and resets the interpolation counters.
    void precomputeGi() override;
    bool hasSavedData() const override { return true; }
    /// Writes the record count, the slot count and every slot (unused slots as zeros).
    void save(FileWriter& file) const override;
    /// Replaces the records with those of a file written by `save`. A file whose counts do not
    /// agree with its size, or that holds a value that is not a finite number, is refused with
    /// Exception::InputFormat naming it (the cache is left as it was).
    void load(FileReader& file) override;
    std::size_t getMemoryUsage() const override;
    int solverTag() const override { return 0; }
    bool needsSecondarySolver() const override { return otherSecondary; }

    bool isPrimary() const { return primary; }
    const Config& config() const { return cfg; }

    /// Interpolation steps that read the vertex: a black BSDF gives black at once; else the
    /// diffuse fraction, the camera's footprint and the density of the ray that reached the
    /// vertex decide whether the point may be cached and how far records may be, and the records
    /// are blended (`lookup`). Fills `query` unless the BSDF is black.
    int interpolate(const Rarazo::ShadeContext& ctx, Query& query, Estimate& out) const;
    /// Blends the up to interpolationCount records nearest to the query (within radius *
    /// smoothing), each weighted 1 - error / smoothing; INTERPOLATED when at least one had an
    /// error below 1, else NO_RECORD. Takes the lock shared.
    int lookup(const Query& query, Estimate& out) const;
    /// The interpolation error of `record` at `query`, `distanceSquared` apart:
    ///     sqrt(a) normalSensitivity + sqrt(c) / r + (1 - (rho_rec + rho) / 2) sqrt(b)
    ///     dirSensitivity
    /// with a = 1.001 - N.N_rec, b = 1.001 - w.w_rec (w the unit vectors towards the viewers),
    /// c the squared distance and r the query's radius.
    float error(const Query& query, const HdRecord& record, float distanceSquared) const;

    /// Computes a record at the vertex `ctx` (described by `query`) into `result` and adds it,
    /// unless maxRecords was reached meanwhile. True when it was added.
    bool createRecord(const Rarazo::ShadeContext& ctx, const Query& query,
                      Rarazo::ShadeResult& result) const;
    /// Appends `record` and inserts it into the search tree, rebuilding the tree when the
    /// records inserted since the last build are at least 1001 and more than half of all. False
    /// (nothing added) at maxRecords. Takes the lock exclusively.
    bool addRecord(const HdRecord& record) const;
    int recordCount() const { return count.load(std::memory_order_acquire); }
    /// A copy of record `i` (taken under the shared lock).
    HdRecord record(int i) const;

    /// Reports to the precomputation job: stop when the host aborts.
    bool stopRequested() const;
    void particlesTraced(int, std::int64_t) {}

private:
    /// The path continuation of the vertex, marked as running so that deeper vertices use the
    /// secondary solver; `extraFlags` are set too while it runs.
    void continuePath(Rarazo::ShadeContext& ctx, int extraFlags, Rarazo::ShadeResult& result) const;
    /// True when the vertex or one of its ancestors was reached by a ray of density below 1.
    static bool afterScatteredRay(const Rarazo::ShadeContext& ctx);
    /// Records may be created now (pass limit, record limit).
    bool mayCreate() const;
    void rebuildTree() const;

    const SessionView& session;
    const bool primary;
    const bool otherSecondary;
    const Config cfg;

    mutable std::shared_mutex lock;
    mutable Rarazo::Stack<HdRecord, int> records;  ///< guarded by `lock`
    mutable HdRecordTree tree;                     ///< guarded by `lock`
    mutable int insertedSinceBuild = 0;            ///< guarded by `lock`
    /// The record count, readable without the lock.
    mutable std::atomic<int> count{0};
};

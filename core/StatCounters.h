#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/Export.h"
#include "core/RenderPhase.h"

/// Counter slots of a statistics block. Slots not named here are collected by later subsystems.
enum StatSlot : int {
    STAT_PRIMITIVES_INSTANCED = 0,  ///< primitives × instance count, summed over geometry groups
    STAT_UNIQUE_PRIMITIVES = 1,
    STAT_SCENE_COUNT_2 = 2,  ///< geometry groups of the scene (assigned)
    STAT_MATERIALS = 5,
    STAT_INSTANCES = 6,
    STAT_SCENE_COUNT_7 = 7,    ///< instances of the scene (assigned)
    STAT_GROUP_COUNT_8 = 8,    ///< mapping coordinates, summed over geometry groups
    STAT_GROUP_COUNT_9 = 9,    ///< vertices, summed over geometry groups
    STAT_GROUP_COUNT_10 = 10,  ///< normals, summed over geometry groups
    STAT_RAYS = 11,
    STAT_SHADOW_RAYS = 12,
    STAT_SAMPLES = 13,
    STAT_PIXELS = 14,  ///< pixel count of the bucket renderer's region: divisor only
    STAT_PASSES = 15,  ///< completed progressive passes
    STAT_IC_RECORDS = 16,
    STAT_IC_RECORDS_ADDED = 17,
    STAT_IC_REJECTED = 18,
    STAT_IC_INTERPOLATIONS = 19,
    STAT_IC_RECORDS_REPORTED = 21,
    STAT_IC_RECORDS_USED = 22,
    STAT_HD_RECORDS = 24,
    STAT_HD_RECORDS_VIZ = 25,
    STAT_HD_INTERPOLATIONS = 26,
    STAT_HD_REJECTED = 27,
    STAT_PHOTONS = 28,
    STAT_SLOT_COUNT = 32,
};

/// The engine's counters and render-phase clock: one block of counters per rendering thread
/// (each thread adds only to its own block, so counting needs no lock; readers sum over the
/// blocks). Phase bookkeeping is used from the host's thread only. Everything below the session
/// counts through `globalCounters`; the session's `Stats` adds the reports.
class RARAZO_API StatCounters {
public:
    using Clock = std::chrono::steady_clock;

    /// 64-byte aligned so that two threads never write the same cache line.
    struct alignas(64) Block {
        std::uint64_t counters[STAT_SLOT_COUNT] = {};
    };

    int blockCount = 0;
    std::vector<Block> blocks;
    std::uint32_t phaseTimeMs[PHASE_COUNT] = {};
    Clock::time_point phaseStart;
    RenderPhase currentPhase = PHASE_IDLE;

    // Importance-caching counters, kept outside the per-thread blocks.
    std::uint64_t itInterpolationAttempts = 0;
    std::uint64_t itRejectedInterpolations = 0;
    std::uint64_t itRecords = 0;
    std::uint64_t itKnnSum = 0;

    /// Changes the number of blocks; existing blocks keep their contents.
    void resize(int count);
    /// Phase 0, every phase time and every counter zero.
    void reset();

    void add(int thread, int slot, std::uint64_t value) { blocks[thread].counters[slot] += value; }
    /// Sets a slot that holds one value rather than a running count (block 0 carries it).
    void assign(int slot, std::uint64_t value);
    /// A counter summed over all blocks.
    std::uint64_t sum(int slot) const;

    /// Closes the current phase (storing its duration) and opens `next`. Returns the closed
    /// phase; its duration is then phaseTimeMs[closed].
    RenderPhase switchPhase(RenderPhase next);
    /// Milliseconds spent in `phase`; the running phase counts with its elapsed time so far.
    std::uint32_t phaseMs(RenderPhase phase) const;
};

/// The engine-wide counters: the counter part of `globalStats`.
extern RARAZO_API StatCounters& globalCounters;

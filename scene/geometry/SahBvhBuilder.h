#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "scene/geometry/AbstractStructureBuilder.h"
#include "scene/geometry/BvhNode.h"
#include "scene/geometry/BvhTraversal.h"
#include "structs/BoundingBox.h"
#include "utils/adt/Stack.h"

struct BuildContext;
class Bvh;
class InstancesBvh;
class Scene;

namespace Abstract {
class AccStructure;
}  // namespace Abstract

/// Builds a Bvh by the surface area heuristic with a full sweep (MacDonald & Booth 1990; Wald,
/// Boulos & Shirley 2007, "Ray tracing deformable scenes using dynamic BVHs", sec. 3): the
/// primitives are sorted once on each axis by centroid, every split position of every axis is
/// evaluated, and the three sorted orders are kept by stable partitioning, so each level costs
/// O(n) without re-sorting. The same procedure organises the instances of InstancesBvh.
///
/// Depth bound: a plain SAH recursion degenerates on identical centroids (every split peels one
/// primitive off) into a chain as deep as the primitive count, which would overflow the
/// traversal stack and the builder's own call stack. Below MEDIAN_SPLIT_DEPTH the split position
/// is the SAH's; from there on it is the median position on the SAH's axis, which halves every
/// range, so no leaf lies deeper than MEDIAN_SPLIT_DEPTH + 31 = MAX_DEPTH levels.
class SahBvhBuilder : public Abstract::StructureBuilder {
public:
    using Clock = std::chrono::steady_clock;
    /// Builder of one geometry group's structure (new, owned by the caller), for the instance
    /// level.
    using GroupBuilderFactory =
        std::function<std::unique_ptr<Abstract::StructureBuilder>(const SceneGeometryGroup&)>;

    static constexpr int MEDIAN_SPLIT_DEPTH = 56;
    static constexpr int MAX_DEPTH = MEDIAN_SPLIT_DEPTH + 31;
    static_assert(MAX_DEPTH < BvhTraversal::STACK_SIZE, "traversal could overflow its stack");

    /// Progress every 1000 ms until a build reads `buffer.updateInterval`; the clock starts now.
    SahBvhBuilder();

    /// A new Bvh over `group` (a Bvh; owned by the caller). Reorders the group's primitive list
    /// unless the build is aborted, in which case the Bvh is a single empty leaf. Throws
    /// Exception::IllegalSettings, before touching the group, when `bvh.leafSizeMin` exceeds
    /// `bvh.leafSizeMax`.
    Abstract::AccStructure* build(const BuildContext& ctx, SceneGeometryGroup& group) override;
    /// The same over the first `count` primitives of the group only (clamped to its size); only
    /// they are reordered. For structures that keep other primitives elsewhere.
    Abstract::AccStructure* build(const BuildContext& ctx, SceneGeometryGroup& group, int count);

    /// The instance level over every instance of `scene`. The first group's structure is
    /// `firstGroupStructure` when given (kept by the caller, not owned); every other group's is
    /// built by a builder from `groupBuilder` and owned by the result. Null when aborted. Throws
    /// like `build`.
    InstancesBvh* buildInstances(const BuildContext& ctx, const Scene& scene,
                                 const Abstract::AccStructure* firstGroupStructure,
                                 const GroupBuilderFactory& groupBuilder);

    std::uint64_t processed = 0;  ///< steps (nodes) so far, for progress
    std::uint64_t total = 0;      ///< entry count, for progress
    Clock::time_point lastReport;
    int reportInterval = 1000;  ///< ms
    int leafSizeMax = 6;
    int leafSizeMin = 2;
    float costIteration = 1.f;
    float costTriangle = 1.f;

private:
    /// An entry's box with its input index in the spare lane, laid out like a BvhNode.
    struct alignas(16) Ref {
        float min[3];
        std::uint32_t index;
        float max[3];
        float pad;

        /// The box; its spare lanes carry the index and the padding, which box arithmetic on
        /// the first three lanes ignores.
        BoundingBox<Pos> box() const {
            return BoundingBox<Pos>(Pos(_mm_load_ps(min)), Pos(_mm_load_ps(max)));
        }
    };

    /// A split of a range in the order of `axis`: entries before `position` go left. `cost` is
    /// the SAH sum area(left) n(left) + area(right) n(right).
    struct Split {
        int axis;
        int position;
        float cost;
    };

    /// The work arrays of one tree build, sized by its entry count and freed with it.
    struct BuildState {
        explicit BuildState(Rarazo::Stack<BvhNode, int>& nodes) : nodes(nodes) {}

        Rarazo::Stack<BvhNode, int>& nodes;
        Rarazo::Stack<Ref, int> axes[3];  ///< entries sorted by centroid on x, y, z
        Rarazo::Stack<Ref, int> partitionBuffer;
        Rarazo::Stack<float, int> rightAreas;
        Rarazo::Stack<std::uint8_t, int> side;  ///< by input index; 1 = left
        bool aborted = false;
    };

    void readSettings(const BuildContext& ctx);
    /// Organises `boxes` into `nodes`; `order` receives, for every leaf position, the input index
    /// it holds. False when aborted.
    bool buildTree(const BuildContext& ctx, const Rarazo::Stack<BoundingBox<Pos>, int>& boxes,
                   Rarazo::Stack<BvhNode, int>& nodes, Rarazo::Stack<int, int>& order);
    /// Makes [start, end) with bounds `box` a leaf or an inner node under `parent`, and its
    /// children recursively (the right child by looping).
    void subdivide(BuildState& state, int start, int end, BoundingBox<Pos> box,
                   std::uint32_t parent, int depth);
    /// The cheapest split of [start, end) over all three axes by a full SAH sweep.
    Split findSplit(BuildState& state, int start, int end) const;
    /// Reorders the two other axes' entries of [start, end) into the sides of `split`.
    static void partition(BuildState& state, int start, int end, const Split& split);
    static BoundingBox<Pos> bounds(const Ref* refs, int start, int end);
    static void append(BuildState& state, const BvhNode& node, std::uint32_t parent);
    void progress();

    // Reporting of the running build.
    const BuildContext* context = nullptr;
};

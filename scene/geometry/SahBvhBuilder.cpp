#include "scene/geometry/SahBvhBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>
#include <utility>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "misc/platform/Memory.h"
#include "scene/geometry/BuildContext.h"
#include "scene/geometry/Bvh.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Triangle.h"
#include "utils/adt/PushOwned.h"

namespace {

/// Sort key of an axis: the centroid coordinate; NaN (a primitive without a proper box) sorts as
/// 0 so that the order stays a strict weak ordering.
inline float centroidKey(const BoundingBox<Pos>& box, int axis) {
    const float c = (box.min[axis] + box.max[axis]) * 0.5f;
    return std::isnan(c) ? 0.f : c;
}

/// An unsigned integer that orders like the (non-NaN) float `f`, with -0 and +0 equal.
inline std::uint32_t orderedBits(float f) {
    std::uint32_t bits;
    f += 0.f;  // -0 + 0 = +0
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

/// Writes to `order` the indices 0..n-1 ascending by the centroid key of `boxes` on `axis`,
/// equal keys by index: the order of sorting (key, index) pairs. A stable least-significant-digit
/// radix sort over three 11-bit digits; `keys`, `scratchKeys` and `scratch` hold n entries each.
void sortByCentroid(const Rarazo::Stack<BoundingBox<Pos>, int>& boxes, int axis,
                    std::uint32_t* order, std::uint32_t* keys, std::uint32_t* scratchKeys,
                    std::uint32_t* scratch) {
    constexpr int BITS = 11, BUCKETS = 1 << BITS, PASSES = 3;
    const int n = boxes.size();
    std::uint32_t counts[PASSES][BUCKETS] = {};
    for (int i = 0; i < n; ++i) {
        const std::uint32_t k = orderedBits(centroidKey(boxes[i], axis));
        keys[i] = k;
        scratch[i] = std::uint32_t(i);
        for (int p = 0; p < PASSES; ++p) ++counts[p][(k >> (p * BITS)) & (BUCKETS - 1)];
    }
    // Every pass moves the pairs to the other buffer: three passes from `scratch` end in `order`.
    std::uint32_t *fromKeys = keys, *fromIndex = scratch;
    std::uint32_t *toKeys = scratchKeys, *toIndex = order;
    for (int p = 0; p < PASSES; ++p) {
        std::uint32_t offset = 0;
        for (int b = 0; b < BUCKETS; ++b) {
            const std::uint32_t c = counts[p][b];
            counts[p][b] = offset;
            offset += c;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint32_t k = fromKeys[i];
            const std::uint32_t slot = counts[p][(k >> (p * BITS)) & (BUCKETS - 1)]++;
            toKeys[slot] = k;
            toIndex[slot] = fromIndex[i];
        }
        std::swap(fromKeys, toKeys);
        std::swap(fromIndex, toIndex);
    }
}

}  // namespace

SahBvhBuilder::SahBvhBuilder() : lastReport(Clock::now()) {}

void SahBvhBuilder::readSettings(const BuildContext& ctx) {
    const Abstract::Settings& settings = *ctx.settings;
    costIteration = settings.getFloat(PropertyId::BVH_COST_ITERATION);
    costTriangle = settings.getFloat(PropertyId::BVH_COST_TRIANGLE);
    leafSizeMax = settings.getInt(PropertyId::BVH_LEAF_SIZE_MAX);
    leafSizeMin = settings.getInt(PropertyId::BVH_LEAF_SIZE_MIN);
    reportInterval = settings.getInt(PropertyId::BUFFER_UPDATE_INTERVAL);
    lastReport = Clock::now();
    if (leafSizeMin > leafSizeMax) {
        throw Exception::IllegalSettings("BVH minimum leaf size bigger than maximum size");
    }
}

Abstract::AccStructure* SahBvhBuilder::build(const BuildContext& ctx, SceneGeometryGroup& group) {
    return build(ctx, group, group.primitiveCount());
}

Abstract::AccStructure* SahBvhBuilder::build(const BuildContext& ctx, SceneGeometryGroup& group,
                                             int count) {
    readSettings(ctx);
    const int n = std::clamp(count, 0, group.primitiveCount());
    Rarazo::Stack<BoundingBox<Pos>, int> boxes;
    Platform::reserveLarge(boxes, n);
    BoundingBox<Pos> total;
    for (int i = 0; i < n; ++i) {
        boxes.push(group.primitives[i]->getBBox(group));
        total.include(boxes[i]);
    }
    auto bvh = std::make_unique<Bvh>(group, total);
    bvh->allTriangles = n > 0 && std::all_of(group.primitives.begin(), group.primitives.begin() + n,
                                             [](const Abstract::Primitive* p) {
                                                 return typeid(*p) == typeid(Triangle);
                                             });
    Rarazo::Stack<int, int> order;
    if (buildTree(ctx, boxes, bvh->nodes, order)) {
        Rarazo::Stack<Abstract::Primitive*, int> reordered;
        Platform::reserveLarge(reordered, n);
        for (int i = 0; i < n; ++i) reordered.push(group.primitives[order[i]]);
        std::copy(reordered.begin(), reordered.end(), group.primitives.begin());
        if (bvh->allTriangles) bvh->cacheCorners(n);
        bvh->wideNodes = BvhWideNode::collapse(bvh->nodes);
    } else {
        // An incomplete tree holds unlinked nodes; leave one that every query misses.
        bvh->nodes.clear();
        bvh->nodes.push(BvhNode::leaf(BoundingBox<Pos>(), 0, 0));
    }
    return bvh.release();
}

InstancesBvh* SahBvhBuilder::buildInstances(const BuildContext& ctx, const Scene& scene,
                                            const Abstract::AccStructure* firstGroupStructure,
                                            const GroupBuilderFactory& groupBuilder) {
    readSettings(ctx);
    auto result = std::make_unique<InstancesBvh>();
    Rarazo::Stack<const Abstract::AccStructure*, int> structures;
    for (int g = 0; g < scene.groups.size(); ++g) {
        if (g == 0 && firstGroupStructure) {
            structures.push(firstGroupStructure);
            continue;
        }
        std::unique_ptr<Abstract::StructureBuilder> builder(groupBuilder(*scene.groups[g]));
        const Abstract::AccStructure* structure = Rarazo::pushOwned(
            result->ownedStructures,
            std::unique_ptr<Abstract::AccStructure>(builder->build(ctx, *scene.groups[g])));
        structures.push(structure);
        if (ctx.aborted()) return nullptr;
    }
    // The instance tree is built over this builder's settings again (a group build may have
    // read others).
    readSettings(ctx);

    Rarazo::Stack<BoundingBox<Pos>, int> boxes;
    Rarazo::Stack<InstancesBvh::Entry, int> entries;
    for (int i = 0; i < scene.instances.size(); ++i) {
        const SceneInstance* instance = scene.instances[i];
        int g = 0;
        while (g < scene.groups.size() && scene.groups[g] != instance->group) ++g;
        if (g == scene.groups.size()) continue;  // places no group of this scene
        const BoundingBox<Pos> box = instance->worldBounds();
        if (box.isEmpty()) continue;  // nothing a ray could hit
        boxes.push(box);
        entries.push({instance->isAnimated() ? AffineTm::IDENTITY : instance->tm.inverse(),
                      structures[g], instance});
        result->bbox.include(box);
    }
    Rarazo::Stack<int, int> order;
    if (!buildTree(ctx, boxes, result->nodes, order)) return nullptr;
    result->entries.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) result->entries.push(entries[order[i]]);
    return result.release();
}

bool SahBvhBuilder::buildTree(const BuildContext& ctx,
                              const Rarazo::Stack<BoundingBox<Pos>, int>& boxes,
                              Rarazo::Stack<BvhNode, int>& out, Rarazo::Stack<int, int>& order) {
    const int n = boxes.size();
    context = &ctx;
    processed = 0;
    total = std::uint64_t(n);
    out.clear();
    // A binary tree over n entries has at most 2 n - 1 nodes; the room beyond what the tree
    // needs is never touched.
    Platform::reserveLarge(out, std::max(1, 2 * n - 1));

    // Pre-sort each axis once by the centroids, then gather the boxes in that order. The work
    // arrays live as long as this build.
    BuildState state(out);
    BoundingBox<Pos> all;
    for (int i = 0; i < n; ++i) all.include(boxes[i]);
    {
        Rarazo::Stack<std::uint32_t, int> sortBuffers;
        Platform::reserveLarge(sortBuffers, 4 * n);
        sortBuffers.resize(4 * n);
        std::uint32_t* sorted = sortBuffers.data();
        for (int axis = 0; axis < 3; ++axis) {
            sortByCentroid(boxes, axis, sorted, sorted + n, sorted + 2 * n, sorted + 3 * n);
            Rarazo::Stack<Ref, int>& refs = state.axes[axis];
            Platform::reserveLarge(refs, n);
            for (int i = 0; i < n; ++i) {
                const BoundingBox<Pos>& b = boxes[int(sorted[i])];
                refs.push(
                    Ref{{b.min.x, b.min.y, b.min.z}, sorted[i], {b.max.x, b.max.y, b.max.z}, 0.f});
            }
        }
    }
    Platform::reserveLarge(state.partitionBuffer, n);
    state.partitionBuffer.resize(n);
    Platform::reserveLarge(state.rightAreas, n);
    state.rightAreas.resize(n);
    Platform::reserveLarge(state.side, n);
    state.side.resize(n);
    std::fill(state.side.begin(), state.side.end(), std::uint8_t(1));

    subdivide(state, 0, n, all, BvhNode::NO_CHILD, 0);

    order.resize(n);
    for (int i = 0; i < n; ++i) order[i] = int(state.axes[0][i].index);
    return !state.aborted;
}

void SahBvhBuilder::progress() {
    if (processed < total) ++processed;
    const Clock::time_point now = Clock::now();
    if (now - lastReport >= std::chrono::milliseconds(reportInterval)) {
        if (context->progress && total > 0) context->progress(float(processed) / float(total));
        lastReport = now;
    }
}

void SahBvhBuilder::append(BuildState& state, const BvhNode& node, std::uint32_t parent) {
    const auto index = std::uint32_t(state.nodes.size());
    state.nodes.push(node);
    if (parent == BvhNode::NO_CHILD) return;
    BvhNode& p = state.nodes[int(parent)];
    if ((p.a & ~BvhNode::LEAF_BIT) == BvhNode::NO_CHILD) {
        p.a = (p.a & BvhNode::LEAF_BIT) | index;
    } else {
        p.b = index;
    }
}

BoundingBox<Pos> SahBvhBuilder::bounds(const Ref* refs, int start, int end) {
    BoundingBox<Pos> box;
    for (int i = start; i < end; ++i) box.include(refs[i].box());
    return box;
}

SahBvhBuilder::Split SahBvhBuilder::findSplit(BuildState& state, int start, int end) const {
    // Full sweep: the right areas from the right end, then the left areas and costs.
    Split best{0, start + 1, std::numeric_limits<float>::infinity()};
    for (int axis = 0; axis < 3; ++axis) {
        const Ref* r = state.axes[axis].data();
        BoundingBox<Pos> right;
        for (int i = end - 1; i > start; --i) {
            right.include(r[i].box());
            state.rightAreas[i] = right.surfaceArea();
        }
        BoundingBox<Pos> left;
        for (int i = start + 1; i < end; ++i) {
            left.include(r[i - 1].box());
            const float cost =
                left.surfaceArea() * float(i - start) + state.rightAreas[i] * float(end - i);
            if (cost < best.cost) best = Split{axis, i, cost};
        }
    }
    return best;
}

void SahBvhBuilder::partition(BuildState& state, int start, int end, const Split& split) {
    // Mark the sides. All flags of the range are equal on entry, so only one side needs writing
    // for "left = 1" to hold.
    const Ref* primary = state.axes[split.axis].data();
    if (state.side[int(primary[start].index)] != 1) {
        for (int i = start; i < split.position; ++i) state.side[int(primary[i].index)] = 1;
    } else {
        for (int i = split.position; i < end; ++i) state.side[int(primary[i].index)] = 0;
    }
    // The other two orders are partitioned stably, so that each side stays sorted.
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == split.axis) continue;
        Ref* r = state.axes[axis].data();
        int left = start, right = 0;
        for (int i = start; i < end; ++i) {
            if (state.side[int(r[i].index)] == 1) {
                r[left++] = r[i];
            } else {
                state.partitionBuffer[right++] = r[i];
            }
        }
        std::copy(state.partitionBuffer.begin(), state.partitionBuffer.begin() + right, r + left);
    }
}

void SahBvhBuilder::subdivide(BuildState& state, int start, int end, BoundingBox<Pos> box,
                              std::uint32_t parent, int depth) {
    for (;; ++depth) {
        if (context->aborted()) {
            state.aborted = true;
            return;
        }
        progress();
        const int count = end - start;
        if (count <= leafSizeMin) {
            append(state, BvhNode::leaf(box, std::uint32_t(start), std::uint32_t(end)), parent);
            return;
        }
        Split split = findSplit(state, start, end);
        const float splitCost = costTriangle * split.cost / box.surfaceArea() + costIteration;
        if (count < leafSizeMax && float(count) * costTriangle < splitCost) {
            append(state, BvhNode::leaf(box, std::uint32_t(start), std::uint32_t(end)), parent);
            return;
        }
        if (depth >= MEDIAN_SPLIT_DEPTH) split.position = start + count / 2;
        partition(state, start, end, split);

        const Ref* primary = state.axes[split.axis].data();
        const BoundingBox<Pos> leftBox = bounds(primary, start, split.position);
        const BoundingBox<Pos> rightBox = bounds(primary, split.position, end);
        const auto self = std::uint32_t(state.nodes.size());
        append(state, BvhNode::inner(box), parent);
        subdivide(state, start, split.position, leftBox, self, depth + 1);
        if (state.aborted) return;
        start = split.position;
        box = rightBox;
        parent = self;
    }
}

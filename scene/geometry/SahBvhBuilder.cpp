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

/// 2 (dx dy + dy dz + dz dx) of the box [lo, hi] (first three lanes).
inline float surfaceArea(__m128 lo, __m128 hi) {
    const __m128 d = _mm_sub_ps(hi, lo);
    const __m128 dYzx = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1));
    return 2.f * _mm_cvtss_f32(_mm_dp_ps(d, dYzx, 0x71));
}

inline BoundingBox<Pos> toBox(__m128 lo, __m128 hi) { return BoundingBox<Pos>(Pos(lo), Pos(hi)); }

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
    aborted = false;
    nodes = &out;
    processed = 0;
    total = std::uint64_t(n);
    out.clear();
    // A binary tree over n entries has at most 2 n - 1 nodes; the room beyond what the tree
    // needs is never touched.
    Platform::reserveLarge(out, std::max(1, 2 * n - 1));

    // Pre-sort each axis once by the centroids, then gather the boxes in that order.
    BoundingBox<Pos> all;
    for (int i = 0; i < n; ++i) all.include(boxes[i]);
    {
        Rarazo::Stack<std::uint32_t, int> sortBuffers;
        Platform::reserveLarge(sortBuffers, 4 * n);
        sortBuffers.resize(4 * n);
        std::uint32_t* order = sortBuffers.data();
        for (int axis = 0; axis < 3; ++axis) {
            sortByCentroid(boxes, axis, order, order + n, order + 2 * n, order + 3 * n);
            Rarazo::Stack<Ref, int>& sorted = axes[axis];
            sorted.clear();
            Platform::reserveLarge(sorted, n);
            for (int i = 0; i < n; ++i) {
                const BoundingBox<Pos>& b = boxes[int(order[i])];
                sorted.push(
                    Ref{{b.min.x, b.min.y, b.min.z}, order[i], {b.max.x, b.max.y, b.max.z}, 0.f});
            }
        }
    }
    Platform::reserveLarge(partitionBuffer, n);
    partitionBuffer.resize(n);
    Platform::reserveLarge(rightAreas, n);
    rightAreas.resize(n);
    side.clear();
    Platform::reserveLarge(side, n);
    side.resize(n);
    std::fill(side.begin(), side.end(), std::uint8_t(1));

    subdivide(0, n, all.min.m, all.max.m, BvhNode::NO_CHILD, 0);

    order.resize(n);
    for (int i = 0; i < n; ++i) order[i] = int(axes[0][i].index);
    // The work arrays are sized by the largest build; release them with the build.
    for (auto& a : axes) a = Rarazo::Stack<Ref, int>();
    partitionBuffer = Rarazo::Stack<Ref, int>();
    rightAreas = Rarazo::Stack<float, int>();
    side = Rarazo::Stack<std::uint8_t, int>();
    nodes = nullptr;
    return !aborted;
}

void SahBvhBuilder::progress() {
    if (processed < total) ++processed;
    const Clock::time_point now = Clock::now();
    if (now - lastReport >= std::chrono::milliseconds(reportInterval)) {
        if (context->progress && total > 0) context->progress(float(processed) / float(total));
        lastReport = now;
    }
}

void SahBvhBuilder::append(const BvhNode& node, std::uint32_t parent) {
    const auto index = std::uint32_t(nodes->size());
    nodes->push(node);
    if (parent == BvhNode::NO_CHILD) return;
    BvhNode& p = (*nodes)[int(parent)];
    if ((p.a & ~BvhNode::LEAF_BIT) == BvhNode::NO_CHILD) {
        p.a = (p.a & BvhNode::LEAF_BIT) | index;
    } else {
        p.b = index;
    }
}

void SahBvhBuilder::subdivide(int start, int end, __m128 boxMin, __m128 boxMax,
                              std::uint32_t parent, int depth) {
    for (;; ++depth) {
        if (context->aborted()) {
            aborted = true;
            return;
        }
        progress();
        const int count = end - start;
        if (count <= leafSizeMin) {
            append(BvhNode::leaf(toBox(boxMin, boxMax), std::uint32_t(start), std::uint32_t(end)),
                   parent);
            return;
        }

        // Full sweep: the right areas from the right end, then the left areas and costs.
        float best = std::numeric_limits<float>::infinity();
        int bestAxis = 0, bestSplit = start + 1;
        for (int axis = 0; axis < 3; ++axis) {
            const Ref* r = axes[axis].data();
            __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
            __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
            for (int i = end - 1; i > start; --i) {
                lo = _mm_min_ps(_mm_load_ps(r[i].min), lo);
                hi = _mm_max_ps(_mm_load_ps(r[i].max), hi);
                rightAreas[i] = surfaceArea(lo, hi);
            }
            lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
            hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
            for (int i = start + 1; i < end; ++i) {
                lo = _mm_min_ps(_mm_load_ps(r[i - 1].min), lo);
                hi = _mm_max_ps(_mm_load_ps(r[i - 1].max), hi);
                const float cost =
                    surfaceArea(lo, hi) * float(i - start) + rightAreas[i] * float(end - i);
                if (cost < best) {
                    best = cost;
                    bestAxis = axis;
                    bestSplit = i;
                }
            }
        }

        const float split = costTriangle * best / surfaceArea(boxMin, boxMax) + costIteration;
        if (count < leafSizeMax && float(count) * costTriangle < split) {
            append(BvhNode::leaf(toBox(boxMin, boxMax), std::uint32_t(start), std::uint32_t(end)),
                   parent);
            return;
        }
        if (depth >= MEDIAN_SPLIT_DEPTH) bestSplit = start + count / 2;

        // Mark the sides. All flags of the range are equal on entry, so only one side needs
        // writing for "left = 1" to hold.
        Ref* primary = axes[bestAxis].data();
        if (side[int(primary[start].index)] != 1) {
            for (int i = start; i < bestSplit; ++i) side[int(primary[i].index)] = 1;
        } else {
            for (int i = bestSplit; i < end; ++i) side[int(primary[i].index)] = 0;
        }
        for (int axis = 0; axis < 3; ++axis) {
            if (axis == bestAxis) continue;
            Ref* r = axes[axis].data();
            int left = start, right = 0;
            for (int i = start; i < end; ++i) {
                if (side[int(r[i].index)] == 1) {
                    r[left++] = r[i];
                } else {
                    partitionBuffer[right++] = r[i];
                }
            }
            std::copy(partitionBuffer.begin(), partitionBuffer.begin() + right, r + left);
        }

        __m128 leftMin = _mm_set1_ps(std::numeric_limits<float>::infinity());
        __m128 leftMax = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        __m128 rightMin = leftMin, rightMax = leftMax;
        for (int i = start; i < bestSplit; ++i) {
            leftMin = _mm_min_ps(_mm_load_ps(primary[i].min), leftMin);
            leftMax = _mm_max_ps(_mm_load_ps(primary[i].max), leftMax);
        }
        for (int i = bestSplit; i < end; ++i) {
            rightMin = _mm_min_ps(_mm_load_ps(primary[i].min), rightMin);
            rightMax = _mm_max_ps(_mm_load_ps(primary[i].max), rightMax);
        }

        const auto self = std::uint32_t(nodes->size());
        append(BvhNode::inner(toBox(boxMin, boxMax)), parent);
        subdivide(start, bestSplit, leftMin, leftMax, self, depth + 1);
        if (aborted) return;
        start = bestSplit;
        boxMin = rightMin;
        boxMax = rightMax;
        parent = self;
    }
}

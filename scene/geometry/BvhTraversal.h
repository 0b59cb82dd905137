#pragma once

#include <immintrin.h>

#include <cstdint>
#include <limits>

#include "scene/geometry/BvhNode.h"
#include "scene/geometry/primitives/LimitedRay.h"

/// Stack-based traversal of a BvhNode array (node 0 the root), shared by `Bvh` and
/// `InstancesBvh`. The leaf work is a template argument, so the traversal makes no indirect call.
/// All state lives on the caller's stack: any number of threads traverse one tree at once.
namespace BvhTraversal {

/// Entries of the traversal stack. A traversal pushes at most one entry per level of the tree (the
/// sibling it did not take), so trees no deeper than this never overflow it; the builders bound
/// the depth below it (SahBvhBuilder::MAX_DEPTH).
constexpr int STACK_SIZE = 100;

struct StackEntry {
    std::uint32_t node;
    float near;  ///< entry distance of the node's box
};

/// The ray in the form the slab test wants: origin and reciprocal direction.
struct SlabRay {
    __m128 origin;
    __m128 invDirection;  ///< 1 / direction; a zero component gives an infinity
    float tMin;

    explicit SlabRay(const LimitedRay& ray)
        : origin(ray.origin.m),
          invDirection(_mm_div_ps(_mm_set1_ps(1.f), ray.direction.m)),
          tMin(ray.tMin) {}
};

/// Slab test (Kay & Kajiya 1986) of `node`'s box. Per axis t1 = (min - o) / d and t2 = (max - o) /
/// d; a NaN there (0 * inf: the ray lies in a slab plane, parallel to the axis) must not restrict
/// the interval, so the near candidates are clamped with max(t, -inf) and the far ones with min(t,
/// +inf) -- the SSE min/max return their second operand when the first is NaN. The fourth lane (the
/// node's A/B words) is masked out. True when the box is entered within (tMin, tMax); `near` is
/// then its entry distance.
inline bool enter(const BvhNode& node, const SlabRay& ray, float tMax, float& near) {
    const __m128 negInf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    const __m128 posInf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(node.loadMin(), ray.origin), ray.invDirection);
    const __m128 t2 = _mm_mul_ps(_mm_sub_ps(node.loadMax(), ray.origin), ray.invDirection);
    __m128 n = _mm_min_ps(_mm_max_ps(t1, negInf), _mm_max_ps(t2, negInf));
    __m128 f = _mm_max_ps(_mm_min_ps(t1, posInf), _mm_min_ps(t2, posInf));
    n = _mm_blend_ps(n, negInf, 8);
    f = _mm_blend_ps(f, posInf, 8);
    n = _mm_max_ps(n, _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 3, 0, 1)));
    f = _mm_min_ps(f, _mm_shuffle_ps(f, f, _MM_SHUFFLE(2, 3, 0, 1)));
    n = _mm_max_ps(n, _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 0, 3, 2)));
    f = _mm_min_ps(f, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 0, 3, 2)));
    near = _mm_cvtss_f32(n);
    const float far = _mm_cvtss_f32(f);
    return near <= far && near < tMax && far > ray.tMin;
}

/// Nearest-hit traversal: near child first (the right one on equal entry distances), the other
/// pushed with its entry distance; popped entries farther than the current tMax are dropped.
/// `leaf(first, end, tMax)` tests the entries [first, end) and lowers tMax to every accepted hit.
template <class Leaf>
inline void nearest(const BvhNode* nodes, const LimitedRay& ray, float& tMax, Leaf&& leaf) {
    const SlabRay slab(ray);
    StackEntry stack[STACK_SIZE];
    int top = 0;
    std::uint32_t current = 0;
    for (;;) {
        const BvhNode& node = nodes[current];
        if (node.isLeaf()) {
            leaf(node.first(), node.end(), tMax);
        } else {
            float nearLeft, nearRight;
            const bool left = enter(nodes[node.left()], slab, tMax, nearLeft);
            const bool right = enter(nodes[node.right()], slab, tMax, nearRight);
            if (left && right) {
                if (nearRight <= nearLeft) {
                    stack[top++] = {node.left(), nearLeft};
                    current = node.right();
                } else {
                    stack[top++] = {node.right(), nearRight};
                    current = node.left();
                }
                continue;
            }
            if (left || right) {
                current = left ? node.left() : node.right();
                continue;
            }
        }
        for (;;) {
            if (top == 0) return;
            const StackEntry entry = stack[--top];
            if (entry.near <= tMax) {
                current = entry.node;
                break;
            }
        }
    }
}

/// Visits every leaf whose box the segment (tMin, tMax) enters, in no particular order, until
/// `leaf(first, end)` returns false.
template <class Leaf>
inline void all(const BvhNode* nodes, const LimitedRay& ray, Leaf&& leaf) {
    const SlabRay slab(ray);
    std::uint32_t stack[STACK_SIZE];
    int top = 0;
    std::uint32_t current = 0;
    for (;;) {
        const BvhNode& node = nodes[current];
        if (node.isLeaf()) {
            if (!leaf(node.first(), node.end())) return;
        } else {
            float nearLeft, nearRight;
            const bool left = enter(nodes[node.left()], slab, ray.tMax, nearLeft);
            const bool right = enter(nodes[node.right()], slab, ray.tMax, nearRight);
            if (left && right) stack[top++] = node.right();
            if (left || right) {
                current = left ? node.left() : node.right();
                continue;
            }
        }
        if (top == 0) return;
        current = stack[--top];
    }
}

}  // namespace BvhTraversal

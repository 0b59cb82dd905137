#pragma once

#include <immintrin.h>

#include <cstdint>
#include <limits>

#include "scene/geometry/BvhNode.h"
#include "scene/geometry/BvhTraversal.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "utils/adt/Stack.h"

/// One node of the four-wide copy of a binary BvhNode tree that `Bvh` traverses for nearest hits
/// (the binary tree stays the structure's definition). Each node holds up to four children, the
/// grandchildren of a binary node standing in for their parents, so a traversal step tests four
/// boxes with one SIMD slab test and the tree is half as deep: on incoherent rays, half as many
/// dependent cache misses (Wald et al. 2008, "Getting rid of packets"; Dammertz et al. 2008,
/// "Shallow bounding volume hierarchies for fast SIMD ray tracing of incoherent rays").
///
/// The boxes are stored per axis across the four children, 128 bytes per node, aligned to cache
/// lines. A child word is the index of the child's node, or LEAF_BIT | first primitive position
/// with `end` the end position (exclusive) for a leaf, or EMPTY for an unused slot.
struct alignas(64) BvhWideNode {
    static constexpr std::uint32_t LEAF_BIT = BvhNode::LEAF_BIT;
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    float lo[3][4];
    float hi[3][4];
    std::uint32_t child[4];
    std::uint32_t end[4];

    /// The four-wide copy of `nodes` (node 0 the root): every node takes the children of the
    /// largest-area inner nodes among its candidates until it has four. A leaf root becomes a
    /// node with one child. Empty for an empty `nodes`.
    static Rarazo::Stack<BvhWideNode, int> collapse(const Rarazo::Stack<BvhNode, int>& nodes);
};

static_assert(sizeof(BvhWideNode) == 128);

namespace BvhWideTraversal {

/// Three pushed siblings per node on the path, plus one: enough for any copy of a binary tree
/// that BvhTraversal's stack fits (a wide node spans at least one binary level).
constexpr int STACK_SIZE = 3 * BvhTraversal::STACK_SIZE + 1;

/// Nearest-hit traversal, the same contract as BvhTraversal::nearest: children are visited near
/// first, the others pushed with their entry distance and dropped when popped beyond the current
/// tMax. The four slab tests are those of BvhTraversal::enter lane by lane (same operations, so
/// the same boxes are entered). `leaf(first, end, tMax)` tests the entries [first, end) and lowers
/// tMax to every accepted hit.
template <class Leaf>
inline void nearest(const BvhWideNode* nodes, const LimitedRay& ray, float& tMax, Leaf&& leaf) {
    struct Entry {
        std::uint32_t child;
        std::uint32_t end;
        float near;
    };
    const __m128 negInf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    const __m128 posInf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.f), ray.direction.m);
    const __m128 o[3] = {_mm_set1_ps(ray.origin.x), _mm_set1_ps(ray.origin.y),
                         _mm_set1_ps(ray.origin.z)};
    const __m128 d[3] = {_mm_shuffle_ps(inv, inv, _MM_SHUFFLE(0, 0, 0, 0)),
                         _mm_shuffle_ps(inv, inv, _MM_SHUFFLE(1, 1, 1, 1)),
                         _mm_shuffle_ps(inv, inv, _MM_SHUFFLE(2, 2, 2, 2))};
    const __m128 tMin = _mm_set1_ps(ray.tMin);

    Entry stack[STACK_SIZE];
    int top = 0;
    std::uint32_t current = 0, currentEnd = 0;
    for (;;) {
        if (current & BvhWideNode::LEAF_BIT) {
            leaf(current & ~BvhWideNode::LEAF_BIT, currentEnd, tMax);
        } else {
            const BvhWideNode& node = nodes[current];
            __m128 near = negInf, far = posInf;
            for (int a = 0; a < 3; ++a) {
                const __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.lo[a]), o[a]), d[a]);
                const __m128 t2 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.hi[a]), o[a]), d[a]);
                // NaN (0 * inf) must not restrict the interval: SSE min/max return their second
                // operand when the first is NaN.
                near = _mm_max_ps(near, _mm_min_ps(_mm_max_ps(t1, negInf), _mm_max_ps(t2, negInf)));
                far = _mm_min_ps(far, _mm_max_ps(_mm_min_ps(t1, posInf), _mm_min_ps(t2, posInf)));
            }
            const __m128 children = _mm_load_ps(reinterpret_cast<const float*>(node.child));
            const __m128 unused = _mm_castsi128_ps(_mm_cmpeq_epi32(
                _mm_castps_si128(children), _mm_set1_epi32(int(BvhWideNode::EMPTY))));
            const __m128 entered =
                _mm_andnot_ps(unused, _mm_and_ps(_mm_and_ps(_mm_cmple_ps(near, far),
                                                            _mm_cmplt_ps(near, _mm_set1_ps(tMax))),
                                                 _mm_cmpgt_ps(far, tMin)));
            int mask = _mm_movemask_ps(entered);
            if (mask != 0) {
                alignas(16) float distance[4];
                _mm_store_ps(distance, near);
                // Nearest first; on equal distances the later child, as the binary traversal
                // takes the right child first.
                int order[4], count = 0;
                while (mask != 0) {
                    const int lane = __builtin_ctz(unsigned(mask));
                    mask &= mask - 1;
                    int k = count++;
                    while (k > 0 && distance[lane] <= distance[order[k - 1]]) {
                        order[k] = order[k - 1];
                        --k;
                    }
                    order[k] = lane;
                }
                for (int k = count - 1; k > 0; --k) {
                    const int lane = order[k];
                    stack[top++] = {node.child[lane], node.end[lane], distance[lane]};
                }
                current = node.child[order[0]];
                currentEnd = node.end[order[0]];
                continue;
            }
        }
        for (;;) {
            if (top == 0) return;
            const Entry& entry = stack[--top];
            if (entry.near <= tMax) {
                current = entry.child;
                currentEnd = entry.end;
                break;
            }
        }
    }
}

}  // namespace BvhWideTraversal

#pragma once

#include <immintrin.h>

#include <cstdint>

#include "structs/BoundingBox.h"
#include "structs/Pos.h"

/// One node of the engine's bounding volume hierarchies (`Bvh`, `InstancesBvh`): the box corners
/// as two aligned four-float halves, with the child or leaf information packed into their spare
/// fourth lanes, so that a node is two aligned loads and 32 bytes.
///
/// Inner node: bit 31 of `a` clear, `a` the index of the first (left) child, `b` that of the
/// second (right) child. Leaf: bit 31 of `a` set, `a & 0x7FFFFFFF` the first position and `b` the
/// end position (exclusive) of its range in the structure's entry list. While a node is being
/// built, `a` and `b` hold NO_CHILD.
struct alignas(16) BvhNode {
    static constexpr std::uint32_t LEAF_BIT = 0x80000000u;
    static constexpr std::uint32_t NO_CHILD = 0x7FFFFFFFu;

    float min[3];
    std::uint32_t a;
    float max[3];
    std::uint32_t b;

    static BvhNode inner(const BoundingBox<Pos>& box) { return BvhNode(box, NO_CHILD, NO_CHILD); }
    static BvhNode leaf(const BoundingBox<Pos>& box, std::uint32_t first, std::uint32_t end) {
        return BvhNode(box, first | LEAF_BIT, end);
    }

    bool isLeaf() const { return (a & LEAF_BIT) != 0; }
    std::uint32_t first() const { return a & ~LEAF_BIT; }
    std::uint32_t end() const { return b; }
    std::uint32_t left() const { return a; }
    std::uint32_t right() const { return b; }

    BoundingBox<Pos> box() const {
        return BoundingBox<Pos>(Pos(min[0], min[1], min[2]), Pos(max[0], max[1], max[2]));
    }
    __m128 loadMin() const { return _mm_load_ps(min); }
    __m128 loadMax() const { return _mm_load_ps(max); }

private:
    BvhNode(const BoundingBox<Pos>& box, std::uint32_t a, std::uint32_t b)
        : min{box.min.x, box.min.y, box.min.z}, a(a), max{box.max.x, box.max.y, box.max.z}, b(b) {}
};

static_assert(sizeof(BvhNode) == 32 && alignof(BvhNode) == 16);

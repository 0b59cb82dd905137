#include "components/gi/hdCache/HdRecordTree.h"

#include <algorithm>

namespace {

float coordinate(const HdRecord* records, int index, int axis) {
    return records[index].position[axis];
}

// The axis along which the positions of `indices` spread most.
int widestAxis(const HdRecord* records, const int* indices, int n) {
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = coordinate(records, indices[0], a);
    for (int i = 1; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            const float c = coordinate(records, indices[i], a);
            lo[a] = std::min(lo[a], c);
            hi[a] = std::max(hi[a], c);
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    }
    return axis;
}

float distanceSquared(const HdRecord& r, const Pos& p) {
    const float dx = r.position[0] - p.x, dy = r.position[1] - p.y, dz = r.position[2] - p.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void HdRecordTree::clear() {
    nodes.clear();
    overflow.clear();
}

int HdRecordTree::addChildren() {
    const int first = int(nodes.size());
    nodes.resize(nodes.size() + 2);
    nodes[std::size_t(first)].count = 0;
    nodes[std::size_t(first) + 1].count = 0;
    return first;
}

void HdRecordTree::build(const HdRecord* records, int count) {
    clear();
    buildOrder.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) buildOrder[std::size_t(i)] = i;
    // A balanced tree of leaves at least half full has fewer than 4 n / LEAF_SIZE nodes.
    nodes.reserve(std::size_t(count) / LEAF_SIZE * 4 + 1);
    nodes.emplace_back();
    buildNode(records, 0, 0, count, 0);
}

void HdRecordTree::buildNode(const HdRecord* records, int node, int begin, int end, int depth) {
    const int n = end - begin;
    // Median splits halve the count at every level, so a tree over an int's worth of records is
    // about 28 levels deep and never reaches MAX_DEPTH.
    if (n <= LEAF_SIZE || depth + 1 >= MAX_DEPTH) {
        Node& leaf = nodes[std::size_t(node)];
        leaf.count = std::min(n, LEAF_SIZE);
        std::copy_n(buildOrder.data() + begin, leaf.count, leaf.items);
        overflow.insert(overflow.end(), buildOrder.begin() + begin + leaf.count,
                        buildOrder.begin() + end);
        return;
    }
    int* first = buildOrder.data() + begin;
    const int axis = widestAxis(records, first, n);
    const int half = n / 2;
    // Every record left of the median is at most its coordinate, every record right of it at
    // least: records on the split plane may sit on either side, and searches visit both.
    std::nth_element(first, first + half, first + n, [&](int a, int b) {
        return coordinate(records, a, axis) < coordinate(records, b, axis);
    });
    const int child = addChildren();
    Node& inner = nodes[std::size_t(node)];
    inner.count = INNER;
    inner.axis = axis;
    inner.split = coordinate(records, first[half], axis);
    inner.child = child;
    buildNode(records, child, begin, begin + half, depth + 1);
    buildNode(records, child + 1, begin + half, end, depth + 1);
}

void HdRecordTree::insert(const HdRecord* records, int index) {
    if (nodes.empty()) {
        nodes.emplace_back();
        nodes[0].count = 0;
    }
    int node = 0, depth = 0;
    while (nodes[std::size_t(node)].count == INNER) {
        const Node& inner = nodes[std::size_t(node)];
        node = inner.child + (coordinate(records, index, inner.axis) < inner.split ? 0 : 1);
        ++depth;
    }
    Node& leaf = nodes[std::size_t(node)];
    if (leaf.count < LEAF_SIZE) {
        leaf.items[leaf.count++] = index;
    } else if (depth + 1 >= MAX_DEPTH) {
        overflow.push_back(index);
    } else {
        splitLeaf(records, node, index);
    }
}

void HdRecordTree::splitLeaf(const HdRecord* records, int node, int index) {
    int all[LEAF_SIZE + 1];
    std::copy_n(nodes[std::size_t(node)].items, LEAF_SIZE, all);
    all[LEAF_SIZE] = index;
    const int axis = widestAxis(records, all, LEAF_SIZE + 1);
    std::sort(all, all + LEAF_SIZE + 1, [&](int a, int b) {
        return coordinate(records, a, axis) < coordinate(records, b, axis);
    });
    const int half = (LEAF_SIZE + 1) / 2;
    const int child = addChildren();
    Node& left = nodes[std::size_t(child)];
    Node& right = nodes[std::size_t(child) + 1];
    left.count = half;
    std::copy_n(all, half, left.items);
    right.count = LEAF_SIZE + 1 - half;
    std::copy_n(all + half, right.count, right.items);
    Node& inner = nodes[std::size_t(node)];
    inner.count = INNER;
    inner.axis = axis;
    inner.split = coordinate(records, all[half], axis);
    inner.child = child;
}

int HdRecordTree::findNearest(const HdRecord* records, const Pos& p, float radiusSquared, int k,
                              Neighbour* out) const {
    int found = 0;
    float bound = radiusSquared;
    const auto consider = [&](int index) {
        const float d = distanceSquared(records[index], p);
        if (!(d <= bound)) return;
        // Insertion into the short sorted list; the farthest drops out when it is full.
        int i = found < k ? found++ : k - 1;
        while (i > 0 && out[i - 1].distanceSquared > d) {
            out[i] = out[i - 1];
            --i;
        }
        out[i] = Neighbour{index, d};
        if (found == k) bound = out[k - 1].distanceSquared;
    };
    if (k <= 0) return 0;
    for (const int index : overflow) consider(index);
    if (nodes.empty()) return found;

    struct Pending {
        int node;
        float planeDistanceSquared;
    };
    Pending stack[MAX_DEPTH + 1];
    int top = 0;
    stack[top++] = Pending{0, 0.f};
    while (top > 0) {
        const Pending next = stack[--top];
        if (next.planeDistanceSquared > bound) continue;
        int node = next.node;
        while (nodes[std::size_t(node)].count == INNER) {
            const Node& inner = nodes[std::size_t(node)];
            const float offset = p[inner.axis] - inner.split;
            const int near = offset < 0.f ? 0 : 1;
            // Records on the plane may lie on both sides, so the far side is pending even at
            // offset 0.
            stack[top++] = Pending{inner.child + 1 - near, offset * offset};
            node = inner.child + near;
        }
        const Node& leaf = nodes[std::size_t(node)];
        for (int i = 0; i < leaf.count; ++i) consider(leaf.items[i]);
    }
    return found;
}

std::size_t HdRecordTree::memoryBytes() const {
    return nodes.capacity() * sizeof(Node) + overflow.capacity() * sizeof(int);
}

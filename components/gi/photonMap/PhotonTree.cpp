#include "components/gi/photonMap/PhotonTree.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "misc/platform/Memory.h"

namespace {

using Node = PhotonTree::Node;

struct Box {
    float lo[3], hi[3];
};

// Subtrees smaller than this are not worth a thread of their own.
constexpr int PARALLEL_MIN = 1 << 15;

int longestAxis(const Box& box) {
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (box.hi[a] - box.lo[a] > box.hi[axis] - box.lo[axis]) axis = a;
    }
    return axis;
}

// Splits keys[lo, hi) (bounded by `box`) at its median along the box's longest axis and
// recurses into both halves, the lower on a thread of its own while `threads` allows.
void split(Node* keys, int lo, int hi, Box box, int threads) {
    while (hi - lo > PhotonTree::LEAF) {
        const int axis = longestAxis(box);
        const int mid = lo + (hi - lo) / 2;
        std::nth_element(keys + lo, keys + mid, keys + hi,
                         [axis](const Node& a, const Node& b) { return a.p[axis] < b.p[axis]; });
        // The node at mid stays there: the halves below only move nodes within themselves.
        keys[mid].word |= std::uint32_t(axis) << 30;
        const float s = keys[mid].p[axis];
        Box lower = box, upper = box;
        lower.hi[axis] = s;
        upper.lo[axis] = s;
        if (threads > 1 && hi - lo > PARALLEL_MIN) {
            std::thread other(split, keys, lo, mid, lower, threads / 2);
            split(keys, mid + 1, hi, upper, threads - threads / 2);
            other.join();
            return;
        }
        split(keys, lo, mid, lower, 1);
        lo = mid + 1;
        box = upper;
    }
}

}  // namespace

void PhotonTree::build(const Photon* photons, int count, std::vector<Node>& nodes, int threads) {
    nodes.clear();
    if (count <= 0) return;
    const std::size_t n = static_cast<std::size_t>(count);
    // The splits walk the whole array once per level; on huge pages they miss the TLB far less.
    if (nodes.capacity() < n) {
        std::vector<Node>().swap(nodes);
        nodes.reserve(n);
        Platform::adviseHugePages(nodes.data(), n * sizeof(Node));
    }
    nodes.resize(n);
    const Pos& first = photons[0].position;
    Box box{{first.x, first.y, first.z}, {first.x, first.y, first.z}};
    for (std::size_t i = 0; i < n; ++i) {
        Node& k = nodes[i];
        for (int a = 0; a < 3; ++a) {
            k.p[a] = photons[i].position[a];
            box.lo[a] = std::min(box.lo[a], k.p[a]);
            box.hi[a] = std::max(box.hi[a], k.p[a]);
        }
        k.word = std::uint32_t(i);
    }
    split(nodes.data(), 0, count, box, std::max(threads, 1));
}

int PhotonTree::findNearest(const std::vector<Node>& nodes, const Pos& p, float maxDistanceSquared,
                            int k, Neighbour* out) {
    const int count = int(nodes.size());
    if (k <= 0 || count <= 0) return 0;
    int n = 0;
    float reach = maxDistanceSquared;
    const auto farther = [](const Neighbour& a, const Neighbour& b) {
        return a.distanceSquared < b.distanceSquared;
    };
    const auto consider = [&](int i) {
        const Node& node = nodes[std::size_t(i)];
        const Dir d = Pos(node.p[0], node.p[1], node.p[2]) - p;
        const float d2 = dot(d, d);
        if (!(d2 < reach)) return;
        if (n < k) {
            out[n++] = Neighbour{node.photon(), d2};
            std::push_heap(out, out + n, farther);
        } else {
            std::pop_heap(out, out + n, farther);
            out[n - 1] = Neighbour{node.photon(), d2};
            std::push_heap(out, out + n, farther);
        }
        if (n == k) reach = out[0].distanceSquared;
    };

    // Far halves still to visit, with the squared distance of their splitting plane.
    struct Pending {
        int lo, hi;
        float planeDistanceSquared;
    };
    Pending pending[64];
    int top = 0;
    int lo = 0, hi = count;
    for (;;) {
        while (hi - lo > LEAF) {
            const int mid = lo + (hi - lo) / 2;
            const Node& node = nodes[std::size_t(mid)];
            const int axis = node.axis();
            const float d = p[axis] - node.p[axis];
            if (d < 0.f) {
                pending[top++] = Pending{mid + 1, hi, d * d};
                hi = mid;
            } else {
                pending[top++] = Pending{lo, mid, d * d};
                lo = mid + 1;
            }
            consider(mid);
        }
        for (int i = lo; i < hi; ++i) consider(i);
        for (;;) {
            if (top == 0) return n;
            const Pending& next = pending[--top];
            if (next.planeDistanceSquared < reach) {
                lo = next.lo;
                hi = next.hi;
                break;
            }
        }
    }
}

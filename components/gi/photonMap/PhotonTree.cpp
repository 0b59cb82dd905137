#include "components/gi/photonMap/PhotonTree.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// What the median splits move about: 16 bytes per photon instead of 64, so that the splits
// near the root, which stream through the whole array several times, move a quarter as much.
struct Key {
    float p[3];
    std::uint32_t index;
};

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
void split(Key* keys, std::uint8_t* axes, int lo, int hi, Box box, int threads) {
    while (hi - lo > PhotonTree::LEAF) {
        const int axis = longestAxis(box);
        const int mid = lo + (hi - lo) / 2;
        std::nth_element(keys + lo, keys + mid, keys + hi,
                         [axis](const Key& a, const Key& b) { return a.p[axis] < b.p[axis]; });
        axes[mid] = std::uint8_t(axis);
        const float s = keys[mid].p[axis];
        Box lower = box, upper = box;
        lower.hi[axis] = s;
        upper.lo[axis] = s;
        if (threads > 1 && hi - lo > PARALLEL_MIN) {
            std::thread other(split, keys, axes, lo, mid, lower, threads / 2);
            split(keys, axes, mid + 1, hi, upper, threads - threads / 2);
            other.join();
            return;
        }
        split(keys, axes, lo, mid, lower, 1);
        lo = mid + 1;
        box = upper;
    }
}

// Moves photon source[i] to slot i for every i, following the permutation's cycles so that
// every photon is copied once and no second array is needed. `source` is consumed.
void permute(Photon* photons, std::vector<Key>& source) {
    const std::uint32_t n = std::uint32_t(source.size());
    for (std::uint32_t start = 0; start < n; ++start) {
        if (source[start].index == start) continue;
        const Photon first = photons[start];
        std::uint32_t j = start;
        for (;;) {
            const std::uint32_t from = source[j].index;
            source[j].index = j;
            if (from == start) {
                photons[j] = first;
                break;
            }
            photons[j] = photons[from];
            j = from;
        }
    }
}

}  // namespace

void PhotonTree::build(Photon* photons, int count, int threads) {
    if (count <= 0) return;
    const std::size_t n = static_cast<std::size_t>(count);
    std::vector<Key> keys(n);
    Box box{{photons[0].position.x, photons[0].position.y, photons[0].position.z},
            {photons[0].position.x, photons[0].position.y, photons[0].position.z}};
    for (int i = 0; i < count; ++i) {
        Key& k = keys[std::size_t(i)];
        for (int a = 0; a < 3; ++a) {
            k.p[a] = photons[i].position[a];
            box.lo[a] = std::min(box.lo[a], k.p[a]);
            box.hi[a] = std::max(box.hi[a], k.p[a]);
        }
        k.index = std::uint32_t(i);
    }
    std::vector<std::uint8_t> axes(n, 0);
    split(keys.data(), axes.data(), 0, count, box, std::max(threads, 1));
    permute(photons, keys);
    for (int i = 0; i < count; ++i) {
        photons[i].tree = Photon::TreeSlot();
        photons[i].tree.splitAxis = axes[std::size_t(i)];
    }
}

int PhotonTree::findNearest(const Photon* photons, int count, const Pos& p,
                            float maxDistanceSquared, int k, Neighbour* out) {
    if (k <= 0 || count <= 0) return 0;
    int n = 0;
    float reach = maxDistanceSquared;
    const auto farther = [](const Neighbour& a, const Neighbour& b) {
        return a.distanceSquared < b.distanceSquared;
    };
    const auto consider = [&](int i) {
        const Dir d = photons[i].position - p;
        const float d2 = dot(d, d);
        if (!(d2 < reach)) return;
        if (n < k) {
            out[n++] = Neighbour{i, d2};
            std::push_heap(out, out + n, farther);
        } else {
            std::pop_heap(out, out + n, farther);
            out[n - 1] = Neighbour{i, d2};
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
            const Photon& node = photons[mid];
            const int axis = node.tree.splitAxis;
            const float d = p[axis] - node.position[axis];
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

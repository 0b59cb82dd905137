#pragma once

#include <cstdint>
#include <vector>

#include "components/gi/photonMap/Photon.h"

/// A balanced k-d tree over photon positions (Bentley 1975; laid out as in Jensen 2001,
/// "Realistic Image Synthesis Using Photon Mapping", sec. 6.3, but with a range per node
/// instead of a heap index), kept apart from the photons as an array of 16-byte nodes, each a
/// position and the number of its photon: the nodes of a subtree occupy a range [lo, hi);
/// unless the range is a leaf (at most LEAF nodes), its middle node splits it along the axis
/// stored in that node, the smaller coordinates before it and the larger after.
///
/// The photons stay where they are. Building only moves nodes (median splits by
/// std::nth_element on up to `threads` threads, subtrees being independent), and a query reads
/// a quarter of the bytes a tree made of whole photons would. Moving the 64-byte photons into
/// tree order instead cost more than all the splits together: on 10M photons every move is a
/// cache and TLB miss.
class PhotonTree {
public:
    /// Ranges of at most this many nodes are scanned, not split.
    static constexpr int LEAF = 8;
    /// The most photons a tree can number.
    static constexpr int MAX_PHOTONS = 1 << 30;

    /// A photon's position, its number in the photon array (low 30 bits) and the axis its
    /// node splits along (top 2 bits; 0 in leaves).
    struct Node {
        float p[3];
        std::uint32_t word;

        int photon() const { return int(word & (MAX_PHOTONS - 1)); }
        int axis() const { return int(word >> 30); }
    };

    /// A photon found by a query (its number in the photon array) and its squared distance.
    struct Neighbour {
        int index;
        float distanceSquared;
    };

    /// Builds the nodes over `photons[0, count)` (count at most MAX_PHOTONS), splitting
    /// subtrees on up to `threads` threads.
    static void build(const Photon* photons, int count, std::vector<Node>& nodes, int threads = 1);

    /// The at most `k` photons nearest to `p` closer than sqrt(maxDistanceSquared), in
    /// `out[0, n)` for the returned n, as a max-heap on the distance: out[0] is the farthest
    /// when n == k.
    static int findNearest(const std::vector<Node>& nodes, const Pos& p, float maxDistanceSquared,
                           int k, Neighbour* out);
};

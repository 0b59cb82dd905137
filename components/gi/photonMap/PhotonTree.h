#pragma once

#include <cstdint>

#include "components/gi/photonMap/Photon.h"

/// A balanced k-d tree over photon positions that lives in the photon array itself (Bentley
/// 1975; laid out as in Jensen 2001, "Realistic Image Synthesis Using Photon Mapping", sec.
/// 6.3, but with a range per node instead of a heap index): the photons of a subtree occupy a
/// range [lo, hi); unless the range is a leaf (at most LEAF photons), its middle photon splits
/// it along the axis stored in that photon, the smaller coordinates before it and the larger
/// after. No node array, no pointers: the tree costs nothing beyond the photons.
///
/// Building reorders the photons by median splits (std::nth_element) over a compact copy of
/// the positions, on up to `threads` threads (subtrees are independent), then moves every
/// photon to its place once.
class PhotonTree {
public:
    /// Ranges of at most this many photons are scanned, not split.
    static constexpr int LEAF = 8;

    /// A photon found by a query and its squared distance.
    struct Neighbour {
        int index;
        float distanceSquared;
    };

    /// Reorders `photons[0, count)` into the tree, splitting subtrees on up to `threads`
    /// threads.
    static void build(Photon* photons, int count, int threads = 1);

    /// The at most `k` photons nearest to `p` closer than sqrt(maxDistanceSquared), in
    /// `out[0, n)` for the returned n, as a max-heap on the distance: out[0] is the farthest
    /// when n == k. `photons` must have been built.
    static int findNearest(const Photon* photons, int count, const Pos& p, float maxDistanceSquared,
                           int k, Neighbour* out);
};

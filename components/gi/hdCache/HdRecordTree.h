#pragma once

#include <cstddef>
#include <vector>

#include "components/gi/hdCache/HdRecord.h"
#include "structs/Pos.h"

/// A k-d tree over the positions of HD cache records, for the few nearest records around a
/// shading point. The tree holds record indices only; the positions are read from the record
/// array the caller passes to every operation (the one the indices refer to).
///
/// `build` makes a balanced tree (median splits on the axis of largest extent, leaves of up to
/// LEAF_SIZE records). `insert` adds one record without rebalancing: it descends to the record's
/// leaf and, when that is full, splits it at the median of its records. Inserting in an
/// unlucky order deepens the tree, so below MAX_DEPTH leaves are not split and what does not
/// fit goes to an overflow list searched linearly; the cache's periodic `build` removes both.
///
/// Not synchronised: the cache reads it under a shared lock and changes it under an exclusive
/// one.
class HdRecordTree {
public:
    static constexpr int LEAF_SIZE = 8;
    /// Deepest level of the tree; traversals keep a stack of this many nodes.
    static constexpr int MAX_DEPTH = 64;

    /// The nearest records found by `findNearest`, nearest first.
    struct Neighbour {
        int index;
        float distanceSquared;
    };

    /// A balanced tree over records 0 .. count - 1.
    void build(const HdRecord* records, int count);
    /// Adds record `index` to the tree.
    void insert(const HdRecord* records, int index);
    /// Removes every record.
    void clear();

    /// Up to `k` records nearest to `p` with a squared distance at most `radiusSquared`, into
    /// `out` (room for k), nearest first; returns how many were found. Allocates nothing.
    int findNearest(const HdRecord* records, const Pos& p, float radiusSquared, int k,
                    Neighbour* out) const;

    std::size_t nodeCount() const { return nodes.size(); }
    std::size_t overflowCount() const { return overflow.size(); }
    /// Bytes held by the nodes and the overflow list.
    std::size_t memoryBytes() const;

private:
    struct Node {
        int count;  ///< records of a leaf; INNER for an inner node
        int axis;   ///< inner node: 0, 1, 2 for x, y, z
        float split;
        int child;  ///< inner node: the left child; the right one is child + 1
        int items[LEAF_SIZE];
    };
    static constexpr int INNER = -1;

    /// Makes node `node` the tree over indices[begin, end).
    void buildNode(const HdRecord* records, int node, int begin, int end, int depth);
    /// Turns the full leaf `node` and the new record `index` into an inner node with two leaves.
    void splitLeaf(const HdRecord* records, int node, int index);
    /// Appends two empty leaves and returns the index of the first.
    int addChildren();

    std::vector<Node> nodes;      ///< node 0 is the root when not empty
    std::vector<int> overflow;    ///< records of full leaves at MAX_DEPTH
    std::vector<int> buildOrder;  ///< scratch of `build`
};

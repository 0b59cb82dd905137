#pragma once

#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/BvhNode.h"
#include "structs/AffineTm.h"
#include "utils/adt/Stack.h"

class SceneInstance;

/// The top level of the two-level structure: a BVH over all instances of the scene. A ray is
/// carried into the local space of every instance whose world box it enters and handed to the
/// structure of the instance's geometry group. Built by SahBvhBuilder::buildInstances.
///
/// Motion-blurred instances: the local-to-world samples are blended at the ray's time (exactly as
/// SceneInstance::transformAt does, and as the shading side carries hits back to world space) and
/// the blend is inverted per visit. Blending precomputed inverse samples instead would be
/// cheaper, but the blend of inverses is not the inverse of the blend: local hits carried back
/// with transformAt would leave the world ray, and the placed geometry could leave the world box
/// that the tree culls with. Static instances keep their inverse precomputed. The local direction
/// is not renormalised, so hit parameters keep their world meaning.
class RARAZO_API InstancesBvh : public Abstract::AccStructure {
public:
    /// One leaf entry: an instance and the structure of the group it places.
    struct Entry {
        AffineTm worldToLocal;  ///< static instances only
        const Abstract::AccStructure* structure;
        const SceneInstance* instance;
    };

    InstancesBvh() = default;
    /// Frees the group structures it owns.
    ~InstancesBvh() override;

    BoundingBox<Pos> getBBox() const override { return bbox; }
    /// SAH cost of the instance tree with unit node steps, each leaf entry costing its group
    /// structure's cost.
    float getCost() const override;
    /// Nearest hit over all instances; also sets `group` and `instance` of `hit`. The geometry is
    /// in the instance's local space, t in units of the world ray's direction.
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const override;
    /// Product over all instances the segment crosses; `instance` is not used (every entry
    /// supplies its own).
    XYZ getTransmittance(float time, const LimitedRay& ray,
                         const SceneInstance& instance) const override;

    int instanceCount() const { return entries.size(); }

    /// `ray` carried into the local space of `entry` at `time`.
    static LimitedRay toLocal(const Entry& entry, float time, const LimitedRay& ray);

    Rarazo::Stack<BvhNode, int> nodes;  ///< node 0 is the root; leaves index `entries`
    Rarazo::Stack<Entry, int> entries;
    BoundingBox<Pos> bbox;
    /// Structures built for (and freed with) this level; the first group's may be the context's.
    Rarazo::Stack<Abstract::AccStructure*, int> ownedStructures;
};

#pragma once

#include <cstdint>
#include <memory>

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/Rgb.h"
#include "utils/adt/PushOwned.h"
#include "utils/adt/Stack.h"

/// One mesh-like group: shared vertex, normal and mapping-coordinate arrays and the primitives
/// that index into them. Shared by every instance that places it; owns its primitives.
class RARAZO_API SceneGeometryGroup : public Polymorphic, private Noncopyable {
public:
    ~SceneGeometryGroup() override;

    int primitiveCount() const { return primitives.size(); }
    /// Takes over a primitive, appends it to `primitives` and returns it. Nothing leaks should the
    /// list fail to grow.
    template <class T>
    T* push(std::unique_ptr<T> primitive) {
        return Rarazo::pushOwned(primitives, std::move(primitive));
    }
    /// Union of the primitives' bounds, in the group's space.
    BoundingBox<Pos> bounds() const;

    Rarazo::Stack<Pos, int> vertices;
    Rarazo::Stack<Dir, int> normals;
    Rarazo::Stack<Pos, int> mapCoords;
    Rarazo::Stack<Abstract::Primitive*, int> primitives;
    /// The colour the host draws the object's wireframe in (the wire colour render pass).
    Rgb wireColor{0.5f};
    /// The host's object id (object id masks of the mask passes).
    unsigned id = 0;
    /// The host's handle of the scene node the group came from (handle lists of the mask passes).
    std::uint64_t handle = 0;
};

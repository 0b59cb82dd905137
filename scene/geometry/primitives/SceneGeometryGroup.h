#pragma once

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "utils/adt/Stack.h"

/// One mesh-like group: shared vertex, normal and mapping-coordinate arrays and the primitives
/// that index into them. Shared by every instance that places it; owns its primitives.
class RARAZO_API SceneGeometryGroup : public Polymorphic, private Noncopyable {
public:
    ~SceneGeometryGroup() override;

    int primitiveCount() const { return primitives.size(); }
    /// Union of the primitives' bounds, in the group's space.
    BoundingBox<Pos> bounds() const;

    Rarazo::Stack<Pos, int> vertices;
    Rarazo::Stack<Dir, int> normals;
    Rarazo::Stack<Pos, int> mapCoords;
    Rarazo::Stack<Abstract::Primitive*, int> primitives;
};

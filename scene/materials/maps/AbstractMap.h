#pragma once

#include "core/Object.h"
#include "structs/Dir.h"
#include "structs/Pixel.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Bitmap.h"

namespace Rarazo {
struct ShadeContext;
}

namespace Abstract {

/// A texture: a colour, scalar or normal offset that varies over a surface (or, without a hit,
/// over the directions of the environment). Read-only once built; evaluation is re-entrant.
class Map : public Polymorphic {
public:
    virtual XYZ evalColor(const Rarazo::ShadeContext& ctx) const = 0;
    virtual float evalScalar(const Rarazo::ShadeContext& ctx) const = 0;
    /// Offset added to the shading normal by a bump map.
    virtual Dir evalBump(const Rarazo::ShadeContext& ctx) const = 0;
    /// The map's pixels, for writing it beside an exported material.
    virtual void getBitmap(Rarazo::Bitmap<XYZ>& out) const = 0;
    /// Between texels: blend the nearest four (true) or take the texel that holds the point.
    /// Set by the session before rendering (`textures.filter`); maps without texels ignore it.
    virtual void setFiltering(bool) {}
    /// Width and height of the map's texel grid, (0, 0) for a map without texels: how finely a
    /// caller that tabulates the map has to sample it to miss none of its detail.
    virtual Pixel texelGrid() const { return Pixel(0, 0); }
};

}  // namespace Abstract

#pragma once

#include "scene/materials/maps/AbstractMap.h"
#include "scene/materials/maps/TextureMap.h"

/// A height-field bump map over a triangle's mapping coordinates (Blinn 1978, "Simulation of
/// wrinkled surfaces"). The grey level of the image times `scale` is a height h(u, v) in scene
/// units along the normal; the bumped surface p + h n has the unnormalised normal
///
///     N' = P_u x P_v + h_u (n x P_v) + h_v (P_u x n)
///
/// (the terms in the derivatives of n dropped), with P_u, P_v the surface's derivatives with
/// respect to the mapping coordinates, solved per triangle from its corners. `evalBump` returns
/// (N' - N) / |N| oriented to the shading normal, the offset NativeMtl adds before
/// renormalising. The height derivatives are central differences one texel apart. Hits that carry
/// no usable parameterisation (spheres, animated triangles, missing or degenerate mapping
/// coordinates) are not bumped.
class BumpMap : public Abstract::Map {
public:
    /// Copies `heights` (grey is the mean of the three components).
    BumpMap(const Rarazo::Bitmap<XYZ>& heights, float scale);

    /// The height texture, as a colour.
    XYZ evalColor(const Rarazo::ShadeContext& ctx) const override;
    float evalScalar(const Rarazo::ShadeContext& ctx) const override;
    Dir evalBump(const Rarazo::ShadeContext& ctx) const override;
    void getBitmap(Rarazo::Bitmap<XYZ>& out) const override { texture.getBitmap(out); }

    float getScale() const { return scale; }

private:
    /// Height in scene units at mapping coordinates (u, v) (v up, as the texture map reads it).
    float height(float u, float v) const;

    TextureMap texture;
    float scale;
    float du, dv;  ///< one texel in mapping coordinates
};

#pragma once

#include "scene/materials/ColorOrMap.h"
#include "scene/materials/maps/AbstractMap.h"

class NativeMtl;

/// The opacity of a thin two-sided glass surface: what the pane does not transmit. The
/// transmitted share is the refraction colour that the Fresnel-weighted reflection leaves, so
/// shadow and camera rays see through the pane without refracting; the wrapped opacity of the
/// material scales the result.
class ThinGlassMap : public Abstract::Map {
public:
    ThinGlassMap(const ColorOrMap<XYZ>& opacity, const NativeMtl* material)
        : opacity(opacity), material(material) {}

    XYZ evalColor(const Rarazo::ShadeContext& ctx) const override;
    float evalScalar(const Rarazo::ShadeContext& ctx) const override;
    Dir evalBump(const Rarazo::ShadeContext& ctx) const override;
    void getBitmap(Rarazo::Bitmap<XYZ>& out) const override;

private:
    ColorOrMap<XYZ> opacity;
    const NativeMtl* material;
};

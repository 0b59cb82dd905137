#pragma once

#include "scene/materials/AbstractMaterial.h"

/// A surface that ignores lighting and simply shows a colour: a self-lit backdrop, a matte or an
/// emitter that should not light the scene. Scatters nothing (its BSDF is a NoBsdf).
class RARAZO_API NonShadedMtl : public Abstract::Material {
public:
    /// The five flags are the visibility bits (in mask bit order 0, 1, 3, 2, 4); `noAlpha` keeps
    /// the surface out of the alpha channel.
    NonShadedMtl(unsigned id, const ColorOrMap<XYZ>& color, const ColorOrMap<XYZ>& opacity,
                 bool flagA, bool flagB, bool flagC, bool flagD, bool flagE, bool noAlpha);

    /// Adds the colour at the hit to the emission bin and `alphaContribution` to the alpha.
    void customShade(const Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    void exportMtl(const std::string& path, FileWriter& out) const override;
    /// 0 the opacity map, 1..4 the extra slots, 5 and above the colour map.
    Abstract::Map* getMap(int index) const override;
    int mapsCount() const { return 6; }

    ColorOrMap<XYZ> color;
    float alphaContribution;
};

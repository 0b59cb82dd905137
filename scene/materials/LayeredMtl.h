#pragma once

#include "scene/materials/AbstractMaterial.h"
#include "utils/adt/Stack.h"

/// Materials stacked over a base material, each layer covering what lies below it by its amount
/// (a coat of varnish over wood, dust over paint). Shading runs every material with a visible
/// share on a copy of the hit whose sampling effort is scaled by that share, and blends the
/// results. Takes the base's opacity, visibility and extra slots; owns none of its materials.
class RARAZO_API LayeredMtl : public Abstract::Material {
public:
    struct Layer {
        const Abstract::Material* material;
        ColorOrMap<float> amount;
    };

    explicit LayeredMtl(const Abstract::Material* base, unsigned id = 0);

    /// Appends a layer on top of those already present.
    void addLayer(const Abstract::Material* material, const ColorOrMap<float>& amount);

    void customShade(const Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    Dir getShadingNormal(const Rarazo::ShadeContext& ctx) const override;
    void exportMtl(const std::string& path, FileWriter& out) const override;
    int subMaterialsCount() const override { return layers.size() + 1; }
    /// 0 the base, i the material of layer i - 1.
    const Abstract::Material* getSubMaterial(int index) const override;

    /// Visible share of the base and of each layer at `ctx`: weights[0] the base, weights[i + 1]
    /// layer i. Layer i covers with a_i = clamp(amount, 0, 1) what every layer above leaves:
    /// w_i = a_i * prod_{j > i} (1 - a_j), and the base keeps prod_j (1 - a_j).
    void weights(const Rarazo::ShadeContext& ctx, float* out) const;

    const Abstract::Material* base;
    Rarazo::Stack<Layer, int> layers;
};

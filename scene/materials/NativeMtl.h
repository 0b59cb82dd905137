#pragma once

#include <memory>

#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/NativeMtlData.h"

class ThinGlassMap;

/// The engine's own layered surface: diffuse, Fresnel-weighted glossy or mirror reflection,
/// glossy or clear refraction, translucency and emission, with opacity, an absorbing medium
/// behind refraction, thin two-sided glass, rounded corners and bump mapping. Owns its BSDF, which
/// reads `data` at every hit.
class RARAZO_API NativeMtl : public Abstract::Material {
public:
    /// Map slots of `getMap`, after which the base slots follow (opacity, the extra slots).
    enum MapSlot {
        MAP_DIFFUSE, MAP_REFLECT, MAP_REFRACT, MAP_TRANSLUCENCY, MAP_REFLECT_GLOSSINESS,
        MAP_ANISOTROPY_ROTATION, MAP_ANISOTROPY, MAP_REFLECT_FRESNEL, MAP_REFRACT_GLOSSINESS,
        MAP_REFRACT_IOR, MAP_EMISSION, MAP_BUMP, MAP_COUNT_OWN
    };

    /// A copy of `data`, set up: see `setUp`.
    NativeMtl(const Abstract::Settings* settings, unsigned id, const NativeMtlData& data);
    /// Default data with the constant diffuse colour `diffuse`.
    NativeMtl(const Abstract::Settings* settings, unsigned id, XYZ diffuse);
    ~NativeMtl() override;

    Abstract::EmissionType emissionType() const override;
    /// The hit's normal bent by rounded corners (probe rays to nearby geometry) and the bump map.
    Dir getShadingNormal(const Rarazo::ShadeContext& ctx) const override;
    void exportMtl(const std::string& path, FileWriter& out) const override;
    Abstract::Map* getMap(int index) const override;
    virtual int mapsCount() const { return MAP_COUNT_OWN + baseMapsCount(); }

    /// The tangent frame about the shading normal `n`, rotated by the anisotropy rotation when
    /// the material is anisotropic (`ctx` evaluates a mapped rotation).
    void tangentFrame(const Rarazo::ShadeContext& ctx, const Dir& n, Dir& u, Dir& v) const;

    NativeMtlData data;
    bool anisotropic = false;
    /// cos and sin of the constant anisotropy rotation (2 pi turns).
    float rotationCos = 1.f, rotationSin = 0.f;
    int maxRayDepth = 0;

private:
    void setUp(const Abstract::Settings* settings);
    /// The BSDF for this material's layers and lobe type.
    std::unique_ptr<Abstract::Bsdf> createBsdf() const;
    /// The opacity map of thin two-sided glass; owned, so a set-up that throws frees it.
    std::unique_ptr<ThinGlassMap> thinGlass;
};

#pragma once

#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ColorOrMap.h"
#include "structs/colors/XYZ.h"

namespace Abstract {
class Map;
class Material;
class Settings;
}  // namespace Abstract

/// Everything a host says about one native material; copied whole into the `NativeMtl` it
/// creates. Every parameter that can be textured is a ColorOrMap (constant when its map is
/// null). Defaults: a black, fully opaque, non-emitting surface with a mirror-sharp, isotropic
/// Ashikhmin reflection lobe that stays unused until `reflect` is non-black.
struct RARAZO_API NativeMtlData {
    /// Glossy reflection lobe families by `brdfType`.
    enum BrdfType { PHONG = 0, WARD = 1, ASHIKHMIN = 2, FAKE_WARD = 3 };

    ColorOrMap<XYZ> diffuse{XYZ::BLACK};
    ColorOrMap<XYZ> reflect{XYZ::BLACK};
    ColorOrMap<XYZ> refract{XYZ::BLACK};
    ColorOrMap<XYZ> translucency{XYZ::BLACK};
    ColorOrMap<float> refractGlossiness{1.f};  ///< 1 = clear refraction
    ColorOrMap<float> refractIor{0.f};         ///< index of refraction minus 1
    XYZ attenuation = XYZ::BLACK;              ///< absorption of the medium behind a refraction
    bool twosidedGlass = false;
    ColorOrMap<float> reflectGlossiness{1.f};  ///< 1 = mirror
    ColorOrMap<float> anisotropy{0.5f};        ///< 0.5 = isotropic
    ColorOrMap<float> anisotropyRotation{0.f};  ///< in turns
    ColorOrMap<float> reflectFresnel{0.f};      ///< Fresnel index of refraction minus 1
    int brdfType = ASHIKHMIN;
    float roundedCorners = 0.f;  ///< rounded-corner radius in scene units
    int roundedCornersSamples = 10;
    ColorOrMap<XYZ> emission{XYZ::BLACK};
    float directionality = 0.f;  ///< emission exponent of triangle lights made from this material
    Abstract::Map* bumpMap = nullptr;
    bool visibility[5] = {true, true, true, true, true};
    bool secondFlag = false;
    Abstract::Material::ExtraSlot extraSlots[Abstract::Material::EXTRA_SLOTS];
    ColorOrMap<XYZ> opacity{XYZ::WHITE};

    /// A new NativeMtl holding a copy of this record, set up for rendering (see NativeMtl); the
    /// caller owns it. Throws Exception::TODO for a `brdfType` outside 0..3.
    Abstract::Material* createMtl(const Abstract::Settings* settings, unsigned id) const;
};

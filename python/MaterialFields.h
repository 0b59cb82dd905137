#pragma once

#include <pybind11/pybind11.h>

#include "scene/materials/NativeMtlData.h"

/// A native material given as a Python dict of its fields, named as the engine and its .mtl
/// extension lines name them, with the values a plain .mtl file gives them:
///
/// | field | value | as the .mtl line |
/// |---|---|---|
/// | `diffuse`, `reflect`, `refract`, `translucency`, `attenuation` | reflectance, linear RGB:
/// three numbers or one (grey) | `Kd`, `Ks`, `#RARAZO refract`, ... | | `emission` | radiance,
/// linear RGB | `Ke` | | `opacity` | one number 0..1 (cut-out coverage) or three (a colour) | `d`,
/// `#RARAZO opacity` | | `reflectGlossiness`, `refractGlossiness` | 0..1, 1 = mirror-sharp |
/// `#RARAZO exact reflectGlossiness`, `#RARAZO refractGlossiness` | | `ior` | index of refraction,
/// at least 1 | `Ni` | | `reflectFresnel` | Fresnel index of the reflection, above 0 | `#RARAZO
/// reflectFresnel` | | `anisotropy`, `anisotropyRotation`, `directionality`, `roundedCorners` |
/// number | the extension lines | | `brdfType` | 0 Phong, 1 Ward, 2 Ashikhmin, 3 fake Ward |
/// `#RARAZO brdfType` | | `twosidedGlass` | bool | `#RARAZO twosidedGlass` |
///
/// As for a plain file, a material with a reflection colour and no `reflectFresnel` gets the
/// Fresnel index of its `ior` when that is above 1, else MtlReader::DEFAULT_FRESNEL_IOR.
class MaterialFields {
public:
    /// The material of `fields`. Throws std::invalid_argument (ValueError) naming the field for an
    /// unknown field or a value of the wrong kind or outside its range.
    static NativeMtlData read(pybind11::handle fields);
};

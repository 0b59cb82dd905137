#pragma once

#include <string>
#include <vector>

#include "scene/materials/NativeMtlData.h"

class SceneReadState;

namespace Abstract {
class Material;
class Settings;
}  // namespace Abstract

/// One material block of an .mtl file, as read; the material itself is made once the whole scene
/// (and its configuration) has been read.
struct MaterialRecord {
    std::string name;
    std::string where;  ///< "file:line" of its newmtl statement
    bool nonShaded = false;
    /// Visibility flags of a NonShadedMtl, in the order its export writes the digits.
    bool nonShadedFlags[5] = {true, true, true, true, true};
    /// Everything a NativeMtl takes; a NonShadedMtl takes its colour from `emission` and its
    /// opacity from `opacity`.
    NativeMtlData data;
    /// Non-empty: the block is a LayeredMtl over the material of this name, and `data` (the
    /// base's lines, for other readers) is not used.
    std::string layeredBase;
    struct Layer {
        std::string material;
        float amount;
    };
    /// The layers of a layered block, bottom first.
    std::vector<Layer> layers;
    /// The `#RARAZO layered` line, for refusals once all files are read.
    std::string layeredFile, layeredText;
    unsigned layeredLine = 0;

    /// A new material (owned by the caller) with id `id`.
    Abstract::Material* create(const Abstract::Settings& settings, unsigned id) const;
};

/// Reads Wavefront MTL files, both those the engine's scene export writes and those of other
/// tools, into MaterialRecords. Statements and their meaning:
///
/// | statement | material parameter |
/// |---|---|
/// | `newmtl name` | starts a material (names may hold blanks; a name defined twice fails) |
/// | `Kd r [g b]` | diffuse colour (linear RGB; one value is grey) |
/// | `Ks r [g b]` | reflection colour |
/// | `Ke r [g b]` | emission (radiance) |
/// | `Ns e` | reflectGlossiness = 1 - r, r the roughness whose engine Phong exponent is e (the inverse of PhongLobe::glossinessToExponent; e <= 1 gives glossiness 0) |
/// | `Ni n` | refractIor = n - 1 (values below 1, which some tools write for "unset", count as 1) |
/// | `d a` / `Tr t` | opacity a, or 1 - t, as a grey colour (cut-out transparency, not refraction) |
/// | `map_Kd`, `map_Ks`, `map_Ke`, `map_Ns` | maps of diffuse, reflect, emission, reflectGlossiness (amount 1) |
/// | `map_d` | opacity map from the image's alpha channel (its grey level without one) |
/// | `map_bump`, `bump` | bump map, heights = grey level times `-bm` (default 1) scene units |
/// | `#RARAZO reflectFresnel f` | reflectFresnel = f - 1 |
/// | `#RARAZO refract c`, `#RARAZO translucency c` | refract, translucency colours |
/// | `#RARAZO map_refract`, `#RARAZO map_translucency` | their maps |
/// | `#RARAZO refractGlossiness g`, `#RARAZO roundedCorners r` | as named |
/// | `#RARAZO opacity c`, `#RARAZO attenuation c`, `#RARAZO twosidedGlass` | as named |
/// | `#RARAZO brdfType n`, `anisotropy a`, `anisotropyRotation a`, `directionality k` | as named |
/// | `#RARAZO NonShadedMtl ddddd` | the block is a NonShadedMtl with five visibility digits; `Ke`/`map_Ke` give its colour |
/// | `#RARAZO exact NAME X Y Z` | the exact XYZ of colour NAME (`diffuse`, `reflect`, `emission`, `refract`, `translucency`, `opacity`, `attenuation`), replacing what its RGB line gave |
/// | `#RARAZO exact NAME v` | the exact value of `reflectGlossiness` (from `Ns`), `refractIor` (`Ni` minus 1) or `reflectFresnel` (the extension's value minus 1) |
/// | `#RARAZO layered BASE` | the block is a LayeredMtl over the material named BASE; its other statements are ignored (the export writes the base's lines there for other readers) |
/// | `#RARAZO layer a NAME` | a layer of the material named NAME covering with amount a (0..1), above those before it |
///
/// The scene export writes the `exact` lines only where its RGB or formula line would read back
/// a rounding step away; the materials a layered block names may be defined anywhere in the
/// scene's material files, and may be layered themselves, but not in a cycle.
///
/// So that a plain file looks as its author expects: a block with a reflection colour but no
/// `#RARAZO reflectFresnel` gets the Fresnel index of its `Ni` when that is above 1, else 1.5 —
/// with the engine's default of index 1 its reflection would vanish (F = 0).
///
/// Texture file names are resolved against the .mtl file's directory; map options (`-bm`, and
/// `-s`, `-o`, `-t`, `-mm`, ... which are skipped with a warning) precede the name. A texture that
/// cannot be opened throws Exception::FileAccess naming it; one that cannot be decoded an
/// Exception::InputFormat for the line. Ka, illum, Tf, sharpness and the other statements of the
/// format that the engine has no use for are skipped, each unknown keyword with one warning per
/// file; an unknown `#RARAZO` extension, a statement before the first newmtl or malformed values
/// throw Exception::InputFormat (kind "mtl").
class MtlReader {
public:
    /// Appends the blocks of the file at `path` to `state`. A file read before (by its canonical
    /// path) is skipped, so an .scn include and an .obj mtllib may name the same file.
    static void read(const std::string& path, SceneReadState& state);

    /// The glossiness whose engine Phong exponent is `exponent`.
    static float glossinessFromExponent(float exponent);

    /// The Fresnel index of refraction a reflective material of a plain file gets when it names
    /// none above 1: that of common dielectrics (glass, plastics, varnish). With the engine's
    /// default of index 1 its reflection would vanish (F = 0).
    static constexpr float DEFAULT_FRESNEL_IOR = 1.5f;
};

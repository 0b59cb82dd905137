#pragma once

#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/materials/BsdfComponents.h"
#include "scene/materials/MediumRecord.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

class SceneGeometryGroup;
class SceneInstance;

namespace Abstract {
class Material;
class Primitive;
class SampleSource;
class ShadingHost;
}  // namespace Abstract

namespace Rarazo {

/// What a BSDF's `prepare` writes for one hit and its `eval`, `sample` and `sampleSpecular` read:
/// the energy-conserving component weights, the shading frame, the media on both sides and the
/// lobe parameters.
struct BsdfBlock {
    BsdfComponents weights;  ///< diffuse, translucency, reflect, refract after energy conservation
    XYZ emission;            ///< emission prepared by the BSDF (black for the native BSDFs)
    Dir u, v, n;             ///< tangent frame; n is the shading normal
    MediumRecord currentMedium;  ///< the medium the incoming ray travelled in
    MediumRecord nextMedium;     ///< the medium beyond the surface
    float refractExponent = 1.f;
    /// Glossy reflection parameters: the Phong exponent; Ward alpha_x, alpha_y; Ashikhmin n_u,
    /// n_v (isotropic lobes use the first only).
    float reflectExponent = 1.f;
    float reflectExponent2 = 1.f;
    float reflectRoughness = 0.f;  ///< below 1e-6 the reflection is a perfect mirror
    float refractRoughness = 0.f;  ///< below 1e-6 the refraction is perfectly clear
    bool noEtaSquared = false;     ///< drop the eta^2 radiance scaling of refraction
};

/// The per-point light selection of the direct-light solver: cumulative contribution estimates
/// of up to 15 candidate lights, built on first use at a shading point.
struct LocalLightDistribution {
    static constexpr int MAX_LIGHTS = 15;
    float cumulative[MAX_LIGHTS] = {};
    int count = -1;  ///< -1 until built

    bool isBuilt() const { return count >= 0; }
};

/// One vertex of a path: the hit, the ray that reached it, the path's sampler and weights, and
/// the BSDF block of the hit's material. Built by the integrator, one per vertex, linked to the
/// previous vertex; everything a material, BSDF or light needs at a hit is here.
struct ShadeContext {
    /// `rayKind` of a vertex reached by a refracted ray.
    static constexpr int RAY_REFRACTED = 2;
    /// `rayKind` of a vertex reached by a reflected ray.
    static constexpr int RAY_REFLECTED = 3;
    /// `flags` bit set while a path continuation runs: its vertices use the secondary solver.
    static constexpr int IN_PATH_CONTINUATION = 1 << 30;

    int depth = 0;  ///< 0 at the camera vertex
    const ShadeContext* parent = nullptr;
    const Abstract::Primitive* primitive = nullptr;  ///< null when the ray escaped
    const Abstract::Material* material = nullptr;
    const SceneGeometryGroup* group = nullptr;
    const SceneInstance* instance = nullptr;
    XYZ transparency;  ///< white - opacity, when the material is visible to this ray kind
    HitGeometry hit;   ///< world space, finalised
    Dir N;             ///< shading normal as the material bent it (rounded corners, bump)
    Pos origin;        ///< of the ray that reached this vertex
    Dir d;             ///< unit direction of that ray, pointing into the surface
    Abstract::SampleSource* sampler = nullptr;  ///< the path's random numbers
    float time = 0.f;  ///< shutter time, 0..1
    int threadIndex = 0;
    int flags = 0;
    int rayKind = 0;
    float sampleMultiplier = 1.f;  ///< this vertex's share of the path's sampling effort
    float rayPdf = 1.f;            ///< pdf of the ray that reached this vertex
    float segmentLength = 0.f;     ///< length of that ray up to the hit
    const Abstract::ShadingHost* session = nullptr;  ///< rays, shadows and shading of further hits
    BsdfBlock bsdf;
    LocalLightDistribution localLights;  ///< the direct-light solver's work area
    bool evaluated = false;              ///< the material has prepared `bsdf` for this vertex

    bool hasHit() const { return primitive != nullptr; }
    const Pos& position() const { return hit.position; }
    const Dir& Ng() const { return hit.geometricNormal; }
    /// Direction towards the viewer, -d.
    Dir wo() const { return -d; }
};

/// The lighting bins shading one vertex fills (each component bin holds all the light that
/// component scatters, direct and indirect); custom-shaded materials add to them and the render
/// passes read them.
struct ShadeResult {
    XYZ shadows;  ///< light blocked by occluders; w carries the vertex's transparency (alpha)
    XYZ direct;
    XYZ emission;
    BsdfComponents gi;  ///< indirect light split by the BSDF component that scattered it

    /// Black bins and transparency 0.
    void clear() { *this = ShadeResult{}; }
    float transparency() const { return shadows.w; }
    void setTransparency(float t) { shadows.w = t; }
    /// Everything that reaches the viewer from this vertex: its emission and the light its four
    /// components scatter (direct light included; `direct` and `shadows` are views for the
    /// render passes, not further terms).
    XYZ total() const { return emission + gi.sum(); }
};

}  // namespace Rarazo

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

/// What kind of ray reached a path vertex; decides which of a material's visibility flags apply
/// and which background replacement an escaping ray sees.
enum class RayKind {
    DIFFUSE,    ///< camera rays and continuations no denser than a cosine lobe's peak
    REFLECTED,  ///< mirror and glossy continuations on the side of the shading normal
    REFRACTED,  ///< mirror and glossy continuations through the surface
};

/// One vertex of a path: the hit, the ray that reached it, the path's sampler and weights, and
/// the BSDF block of the hit's material. Built by the integrator, one per vertex, linked to the
/// previous vertex; everything a material, BSDF or light needs at a hit is here.
struct ShadeContext {
    /// `flags` bit set while a path continuation runs: its vertices use the secondary solver.
    static constexpr int IN_PATH_CONTINUATION = 1 << 30;
    /// `flags` bit set while a cache record's estimate is computed: the vertices of that estimate
    /// neither count as interpolations nor create records of their own.
    static constexpr int COMPUTING_CACHE_RECORD = 1 << 28;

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
    RayKind rayKind = RayKind::DIFFUSE;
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
    XYZ shadows;  ///< light blocked by occluders
    XYZ direct;
    XYZ emission;
    BsdfComponents gi;  ///< indirect light split by the BSDF component that scattered it
    /// How much of what lies behind the vertex shows through it (1 - alpha): 0 for an opaque
    /// surface, 1 for a ray that escaped.
    float transparency = 0.f;

    /// Black bins and transparency 0.
    void clear() { *this = ShadeResult{}; }
    /// Every bin times `f`; the transparency is the caller's to set.
    void scale(const XYZ& f) {
        shadows *= f;
        direct *= f;
        emission *= f;
        for (int k = 0; k < 4; ++k) gi[k] *= f;
    }
    /// The bins of `other` times `f` (a colour or a number) added to these; the transparency is
    /// the caller's to add.
    template <class Factor>
    void addScaled(const ShadeResult& other, const Factor& f) {
        shadows += other.shadows * f;
        direct += other.direct * f;
        emission += other.emission * f;
        for (int k = 0; k < 4; ++k) gi[k] += other.gi[k] * f;
    }
    /// Everything that reaches the viewer from this vertex: its emission and the light its four
    /// components scatter (direct light included; `direct` and `shadows` are views for the
    /// render passes, not further terms).
    XYZ total() const { return emission + gi.sum(); }
};

}  // namespace Rarazo

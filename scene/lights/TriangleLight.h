#pragma once

#include "scene/lights/AbstractLight.h"
#include "utils/adt/Animated.h"

/// An emissive flat triangle. It emits from its front side only (the side of
/// N = normalize((B - A) x (C - A)), which transformed copies keep under mirroring), with the
/// radiance profile (k + 1) E cos^k(theta) about N; k = `directionality` = 0 is a Lambertian
/// emitter, larger k concentrate the light towards N.
///
/// Sampling is by area, uniform over the triangle: method 0 measures the sampled point directly,
/// method 1 (the factory's default for k = 0) finds it again as the hit of the ray from the
/// shading point with the triangle's plane; both have the density 1 / area, in solid angle
/// dist^2 / (cos area). getRadiance and getEmissionAt report the same density, and photons leave
/// uniform points with directions distributed as the emitted flux, cos^(k+1).
///
/// The normal and area are derived from the corners at the queried time rather than
/// interpolated separately, so plane, normal and area always agree (a blend of unit normals is
/// not a unit normal of the blended triangle).
class TriangleLight : public Abstract::AreaLight {
public:
    /// Method 1 falls back to method 0 for triangles smaller than this (scene units squared).
    static constexpr float METHOD1_MIN_AREA = 0.0025f;

    /// The triangle at one shutter time.
    struct Geometry {
        Pos a;
        Dir e1, e2;  ///< B - A, C - A
        Dir normal;  ///< unit, front side
        float area = 0.f;
        bool valid = false;  ///< positive, finite area

        Pos centroid() const { return a + (e1 + e2) * (1.f / 3.f); }
    };

    /// `vertices` in the order that makes (B - A) x (C - A) point to the emitting side.
    TriangleLight(int samplingMethod, float directionality, Rarazo::Animated<XYZ> color,
                  const Rarazo::Animated<Pos> (&vertices)[3]);

    /// The triangle at `time`: computed once for a triangle that does not move.
    Geometry geometryAt(float time) const { return moving ? triangleAt(time) : fixed; }
    /// (k + 1) cos^k: the radiance profile relative to E, for cos > 0.
    float profile(float cosTheta) const;

    /// Mean colour times the area at mid-shutter.
    float getPower() const override;
    /// Origin uniform over the triangle (area pdf 1 / area), direction with density
    /// (k + 2) / (2 pi) cos^(k+1); power the radiance along it, so every photon stands for the
    /// same flux power cos / (areaPdf directionPdf) = 2 pi (k + 1) / (k + 2) E area.
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// The profile's radiance towards `wo` (black behind the triangle); `areaPdf` = 1 / area.
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const override;
    /// The box of the corners at every time sample; the front normal with no emission beyond a
    /// hemisphere. A moving triangle may turn: its normals are then taken to point anywhere.
    LightBounds getBounds() const override;
    /// (k + 1) E cos_light^(k+1) max(0.2, cos_receiver) area / (d^2 + area), zero behind.
    float estimateContribution(float time, const Pos& p, const Dir& n) const override;
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    /// Black with pdf 1 for a point behind (or in) the triangle's plane or a degenerate triangle.
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    int samplingMethod = 1;
    float directionality = 0.f;
    Rarazo::Animated<XYZ> color;
    /// Fixed at construction: the triangle of a light that does not move is computed once.
    const Rarazo::Animated<Pos> vertices[3];

protected:
    /// The triangle of the corners at `time`.
    Geometry triangleAt(float time) const;
    /// Ray (p, unit d) against the triangle (Moeller & Trumbore 1997): distance and the
    /// barycentric weights of B and C, false on a miss or a hit not ahead of p.
    static bool intersect(const Geometry& g, const Pos& p, const Dir& d, float& t, float& b1,
                          float& b2);
    /// Barycentric weights of B and C of a point of the triangle's plane.
    static void barycentric(const Geometry& g, const Pos& q, float& b1, float& b2);
    /// Solid-angle pdf of an area density `areaPdf` for a point at squared distance `dist2` from
    /// a shading point at height `h` > 0 above the plane (cos dist = h).
    static float solidAnglePdf(float areaPdf, float dist2, float h);
    /// The cosine-power factor of estimateContribution, shared with the textured light.
    float contributionFactor(const Geometry& g, const Pos& p, const Dir& n) const;
    /// Method 1's refinement of the drawn point `q` (method 0 keeps it): the hit of the ray from
    /// `p` (at height `h` > 0) towards q with the plane. Returns the squared distance p to q.
    static float placeSample(const Geometry& g, const Pos& p, float h, bool method0, Pos& q);
    /// Whether sampleIllumination draws by method 0 for triangle `g`.
    bool usesMethod0(const Geometry& g) const {
        return samplingMethod == 0 || g.area < METHOD1_MIN_AREA;
    }

private:
    bool moving = false;
    Geometry fixed;  ///< the triangle when it does not move
};

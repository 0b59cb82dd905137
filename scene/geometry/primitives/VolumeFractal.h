#pragma once

#include "core/Object.h"
#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "structs/AffineTm.h"

class SceneGeometryGroup;
class SceneInstance;

/// A fractal solid ray-marched inside a transformed box. `Params::transform` places the cube
/// [-1, 1]^3; inside it, fractal coordinates are the cube coordinates times `fractalExtent()`, so
/// the whole fractal fits the cube whatever its parameters.
///
/// `Params::type` selects the formula:
/// - `MANDELBULB` (0): the power-n Mandelbulb, z <- z^n + c with the power taken in spherical
///   coordinates (White & Nylander 2009), n = `bulbPowFactor`, escape radius 2.
/// - `MANDELBOX` (1): the Mandelbox (Lowe 2010), z <- S ballFold(R, boxFold(F, z)) + c with the
///   box fold reflecting components beyond +-F (`boxF`), the ball fold scaling by 1/R^2 inside the
///   minimum radius R (`boxR`) and by 1/|z|^2 inside the unit sphere, scale S (`boxS`).
/// Other codes throw Exception::TODO from the constructor.
///
/// A point is inside when its orbit does not escape within `maxIterations` iterations, or when its
/// distance estimate (Hart et al. 1989: 0.5 log r r / dr for the bulb, r / |dr| for the box) is
/// below `valueAdaptivity` times the length of one march step, which keeps filaments thinner than
/// a step visible (0 gives the plain escape test).
///
/// `intersect` clips the ray to the box and samples it at the midpoints of `raymarchingSteps`
/// equal steps; the first inside sample is refined by `precisionSteps` bisections between it and
/// the previous (outside) sample and the inside end is the hit. It stores t and the hit position
/// (no normal yet: the geometric normal is left zero). `finalize` takes central differences with
/// step `cdgEpsilon` (scene units) of the negated distance estimate, which grows inwards; the
/// normal -gradient / |gradient| points out of the solid.
///
/// `raymarchingSteps` and `maxIterations` are capped at `MAX_RAYMARCHING_STEPS` and
/// `MAX_ITERATIONS` (the constructor lowers larger values), and the march polls the flag handed
/// to `watchAbort` every `ABORT_POLL_STEPS` steps: an aborted march reports a miss. The bisection
/// needs no cap: it ends once the interval holds no float between its ends.
///
/// Static: the shutter time is ignored. Never copied into world space (createTransformedCopy
/// returns null).
class RARAZO_API VolumeFractal : public Abstract::Primitive,
                                 private Noncopyable,
                                 public Abstract::TransformedPrimitive {
public:
    static constexpr int MANDELBULB = 0;
    static constexpr int MANDELBOX = 1;
    /// At this many steps, neighbouring samples of a ray that meets the box from a few box sizes
    /// away already lie within a few float spacings (2^-23 of the distance) of each other.
    static constexpr int MAX_RAYMARCHING_STEPS = 1 << 20;
    /// Single-precision orbits are rounding noise long before this many iterations.
    static constexpr int MAX_ITERATIONS = 1 << 12;
    /// March steps between two looks at the abort flag: at most MAX_ITERATIONS orbit
    /// iterations each, so a stop request is seen within milliseconds.
    static constexpr int ABORT_POLL_STEPS = 16;

    /// Members in the order the scene export writes them.
    struct Params {
        AffineTm transform = AffineTm::IDENTITY;  ///< places the cube [-1, 1]^3
        int raymarchingSteps = 256;
        int maxIterations = 10;
        float cdgEpsilon = 1e-4f;  ///< central-difference step of the normal, scene units
        int type = MANDELBULB;
        float bulbPowFactor = 8.f;
        int precisionSteps = 10;
        float valueAdaptivity = 0.f;
        float boxR = 0.5f;
        float boxS = 2.f;
        float boxF = 1.f;
    };

    explicit VolumeFractal(const Params& params);

    /// The world box, as computed at construction.
    BoundingBox<Pos> getBBox(const SceneGeometryGroup& group) const override;
    float getIntersectionCost() const override { return 999.f; }
    bool intersect(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                   HitGeometry& hit) const override;
    /// Throws Exception::TODO when the gradient at the hit is not longer than 1e-5.
    void finalize(float time, const SceneGeometryGroup& group, HitGeometry& hit) const override;
    Abstract::TransformedPrimitive* createTransformedCopy(const SceneGeometryGroup&,
                                                          const SceneInstance&) const override {
        return nullptr;
    }
    bool isSurface() const override { return false; }
    void watchAbort(const std::atomic<bool>* flag) override { abortFlag = flag; }

    const Params& getParams() const { return params; }
    /// Fractal units per unit of the cube: 1.25 for bulbs of power 4 and more, 2 below (the
    /// power-2 bulb reaches -2 like the Mandelbrot set); 2 (|S| + 1) / (|S| - 1) for boxes with
    /// |S| > 1 (the bound of the box iteration), else 4.
    float fractalExtent() const { return extent; }
    /// Whether the scene-space point `p` belongs to the solid, for a march step of
    /// `stepLength` fractal units.
    bool isInside(const Pos& p, float stepLength) const;
    /// Distance estimate of the scene-space point `p` in fractal units (positive outside).
    float distanceEstimate(const Pos& p) const;

private:
    struct Orbit {
        bool escaped;
        float distance;
    };

    Params params;
    AffineTm inverse;
    BoundingBox<Pos> worldBox;
    float extent;
    const std::atomic<bool>* abortFlag = nullptr;

    bool abortRequested() const { return abortFlag && abortFlag->load(std::memory_order_relaxed); }
    Orbit iterate(const Pos& scenePoint) const;
    Orbit iterateBulb(const Dir& c) const;
    Orbit iterateBox(const Dir& c) const;
};

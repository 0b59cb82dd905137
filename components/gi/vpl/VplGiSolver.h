#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/gi/AbstractGiSolver.h"
#include "components/particles/ParticleTracer.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/materials/ShadeContext.h"
#include "structs/Dir.h"
#include "structs/colors/XYZ.h"

class SceneGeometryGroup;
class SceneInstance;
class SessionView;

namespace Abstract {
class Material;
class Primitive;
class Settings;
}  // namespace Abstract

/// Instant radiosity (Keller 1997, "Instant Radiosity"): light paths are traced from the lights
/// and leave a virtual point light (VPL) at every surface they reach that scatters light
/// diffusely or glossily; a shading point then receives its indirect light as the sum, over the
/// VPLs it sees, of
///
///     f_x(towards the VPL -> viewer) f_y(towards x <- towards the light) G(x, y) beta_y / P
///
/// where beta_y is the light path's throughput arriving at the VPL y, P the number of light paths
/// of the set and G = |cos_x| |cos_y| / r^2 the geometry term, bounded by the clamping below. The
/// light's own emission point is not a VPL: the lights' direct contribution is the direct-light
/// estimate's, which every vertex adds too. Perfect mirrors and clear glass continue the path
/// (the integrator's specular continuation); the next vertex is shaded by the secondary solver.
///
/// VPL choice: with V VPLs and K = gi.vpl.usedCount, a vertex where V <= K connects to every VPL
/// once; otherwise it takes K of them by systematic sampling along the cumulative distribution of
/// their powers (one random number per vertex, the K points (k + u) / K), each weighed by
/// 1 / (K p_i), so that the estimate of the sum over all VPLs is unbiased and a VPL of large power
/// may be taken several times. Powers are compared by the mean of their three components.
///
/// Clamping: the geometry term is bounded by gi.vpl.clamping / D^2, D the scene's diagonal, which
/// removes the 1 / r^2 spikes of VPLs close to the shading point (bright splotches near corners)
/// at the price of darkening there: two surfaces facing each other lose light from VPLs nearer
/// than D / sqrt(clamping), corners and creases from proportionally nearer ones. 0 switches the
/// clamp off, and the estimate then converges to the path tracer's image.
///
/// Sets: with the VPL renderer (`renderer` 5) each of its iterations replaces the set with one of
/// gi.vpl.progressiveBatch new light paths and `precomputeGi` traces none; any other renderer uses
/// one set of gi.vpl.emittedCount light paths traced by `precomputeGi`. The set is read-only while
/// camera paths run.
class VplGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    /// The gi.vpl.* settings as the solver uses them.
    struct Config {
        std::int64_t emittedCount = 1000000;  ///< light paths of the precomputed set
        int usedCount = 150;                  ///< VPLs a vertex connects to
        int progressiveBatch = 150;           ///< light paths of each iteration's set
        float clamping = 50.f;                ///< bound of G times the squared scene diagonal
        bool progressive = false;             ///< the VPL renderer brings the sets

        /// Reads gi.vpl.emittedCount, gi.vpl.usedCount, gi.vpl.progressiveBatch,
        /// gi.vpl.clamping and renderer.
        static Config fromSettings(const Abstract::Settings& settings);
    };

    /// A virtual point light: the surface a light path reached, kept whole so that its BSDF can be
    /// prepared again as seen from any shading point.
    struct Vpl {
        HitGeometry hit;
        Dir d;      ///< the direction the light path arrived along (into the surface)
        XYZ power;  ///< the light path's throughput arriving at the surface
        const Abstract::Primitive* primitive;
        const Abstract::Material* material;
        const SceneGeometryGroup* group;
        const SceneInstance* instance;
        float time;
        std::uint32_t path;  ///< the light path's index in its set

        const Pos& position() const { return hit.position; }
        /// What VPLs are chosen by: the mean of the power's components.
        float weight() const { return power.average(); }
    };

    class VplHandler;
    using Job = ParticleTracer<VplGiSolver, VplHandler>;

    /// `seed` 0: every set's seed comes from the engine-wide generator (random.seed); else set n
    /// is seeded from `seed` and n alone.
    VplGiSolver(const SessionView& session, std::uint32_t seed);
    ~VplGiSolver() override;

    /// Clears the bins and adds the direct-light estimate, the VPLs' light through the diffuse
    /// and glossy components, and the specular continuation.
    void computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    /// Traces the set of gi.vpl.emittedCount light paths, unless the VPL renderer brings sets.
    void precomputeGi() override;
    /// A VPL set is precomputed data that could be kept, but there is no file format for it: the
    /// host's save and load requests reach `save` and `load`, which refuse them.
    bool hasSavedData() const override { return true; }
    /// Exception::TODO: VPL sets are not saved.
    void save(FileWriter& file) const override;
    /// Exception::TODO: VPL sets are not loaded.
    void load(FileReader& file) override;
    std::size_t getMemoryUsage() const override;
    int solverTag() const override { return 0; }
    bool needsSecondarySolver() const override { return otherSecondary; }

    /// Replaces the set with one of `paths` new light paths, seeded for set number `set`, within
    /// `timeLimitMs` (0: none). Paths the time limit or an abort leave untraced are not counted.
    void traceSet(std::int64_t paths, std::uint32_t set, std::int64_t timeLimitMs);
    /// Replaces the set with `vpls`, as light paths `paths` would have left them.
    void setVpls(std::vector<Vpl> vpls, std::int64_t paths);

    /// The VPLs' light at the prepared vertex `ctx`, added into the component bins of `result`.
    void gather(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;
    /// The bound of the geometry term (+infinity when clamping is off).
    float maxGeometry() const { return geometryBound; }

    const Config& config() const { return cfg; }
    int vplCount() const { return int(vpls.size()); }
    const Vpl& vpl(int i) const { return vpls[std::size_t(i)]; }
    /// Light paths of the current set.
    std::int64_t pathCount() const { return paths; }

    /// Reports to the light-path job.
    bool stopRequested() const;
    void particlesTraced(int thread, std::int64_t n);
    /// Where the handler of `thread` keeps the VPLs it leaves.
    std::vector<Vpl>& threadList(int thread) { return threadVpls[std::size_t(thread)]; }

private:
    /// The seed of set number `set`.
    std::uint32_t seedFor(std::uint32_t set) const;
    /// Orders the threads' VPLs by light path, then builds the selection distribution.
    void collect();
    void buildDistribution();
    /// VPL `i` as the ray from a shading point along `d` reaches it, in `view`.
    static void seenFrom(const Vpl& y, const Dir& d, const Rarazo::ShadeContext& from,
                         Rarazo::ShadeContext& view);

    const SessionView& session;
    const bool otherSecondary;
    const Config cfg;
    const std::uint32_t seed;
    const float geometryBound;

    std::vector<Vpl> vpls;
    /// Running sums of the VPLs' weights, in double so that the smallest keep their share.
    std::vector<double> cumulative;
    double totalWeight = 0.0;
    std::int64_t paths = 0;
    std::vector<std::vector<Vpl>> threadVpls;
    std::vector<std::int64_t> threadPaths;
};

/// One thread's light paths of a VPL set: a path leaves a light chosen by power, as
/// LightTracerHandler's do, and scatters by BSDF sampling (with the adjoint correction for
/// shading normals) and Russian roulette; every surface it reaches with a diffuse or glossy
/// component leaves a VPL carrying the path's throughput there.
class VplGiSolver::VplHandler {
public:
    VplHandler(VplGiSolver& owner, const Job& job, int thread);

    void trace(std::int64_t particle);

private:
    /// Leaves a VPL at the prepared vertex `ctx`.
    void store(const Rarazo::ShadeContext& ctx, const XYZ& beta, std::int64_t particle);

    VplGiSolver& owner;
    const Job& job;
    const SessionView& session;
    const int thread;
    SimplePixelSampler<MultiplyWithCarryRandom> random;
    /// The vertices of the current light path, by depth (0 unused).
    std::vector<Rarazo::ShadeContext> path;
};

#pragma once

#include <cstdint>

#include "components/gi/AbstractGiSolver.h"
#include "components/gi/photonMap/PhotonMap.h"

class SessionView;
class WorkerPool;

namespace Abstract {
class Settings;
}

/// Global illumination from a photon map (Jensen 1996, "Global Illumination using Photon
/// Maps"): photons traced from the lights (PhotonMap, PhotonHandler) estimate the light that
/// reaches a shading point by density estimation over the nearest ones, and the BSDF turns it
/// into the light the point scatters. Perfect mirrors and clear glass cannot use photons (their
/// BSDF is a delta); their part is path traced as by PathtracingGiSolver.
///
/// The estimate at a vertex x with normal n: the up to lookupCount photons nearest to x within
/// the search radius r; when that many are found r shrinks to the farthest, which lies on the
/// circle and is left out, so that a uniform density is estimated without bias (for a Poisson
/// process, (k - 1) / (pi r_k^2) has the density as its mean, k / (pi r_k^2) does not). Each photon
/// counts where the line it arrived along meets the tangent plane of x, if that lies within r
/// (photons of nearby surfaces at another angle fall outside), weighted by the kernel K of
/// gi.photons.filter at that distance:
///
///     L_k(x, w) = sum_p K(|x_p - x|) f_k(x, w, w_p) Phi_p / (r^2 N)
///
/// per BSDF component k, N the paths emitted. Kernels 0 to 3 integrate to 1 over the disc of
/// radius r (in units of r^2); the Gaussian one, exp(-x^2 / 2r^2) / 2pi, to 1 - e^(-1/2) = 0.39.
///
/// Two modes. Fixed: `precomputeGi` traces gi.photons.emitted paths once, r^2 = 50 lookupCount
/// A / N with A the scene's size (its bounds' diagonal); without gi.photons.storeDirect the map
/// holds no photon at a path's first surface, and the estimate adds a light-sampled direct
/// estimate instead. Progressive (the progressive photon-mapping renderer, `setProgressive`):
/// every `precomputeGi` traces a new map of its own size, and r is a number of camera
/// footprints at x (AbstractCamera::getProjectedSize): the initial radius on the first pass,
/// then r <- r sqrt((k + alpha) / (k + 1)) after pass k (Knaus and Zwicker 2011, "Progressive
/// Photon Mapping: A Probabilistic Approach", after Hachisuka et al. 2008). That map
/// always holds the first surfaces' photons.
class PhotonMapGiSolver final : public Abstract::PrimaryGiSolver,
                                public Abstract::SecondaryGiSolver {
public:
    /// The density kernels of gi.photons.filter.
    enum Filter : int { CONSTANT = 0, CONE = 1, EPANECHNIKOV = 2, BIWEIGHT = 3, GAUSSIAN = 4 };
    /// The largest gi.photons.lookupCount.
    static constexpr int MAX_LOOKUP = 1000;

    /// The gi.photons.* settings as the solver uses them.
    struct Config {
        std::int64_t emitted = 5000000;
        int lookupCount = 50;
        bool storeDirect = true;
        int depth = -1;  ///< below 1: raycaster.maxDepth
        int filter = CONSTANT;

        /// Reads the settings; a filter outside 0..4 is the unsupported-case error.
        static Config fromSettings(const Abstract::Settings& settings);
    };

    /// `primary`: the solver plays the primary role (and serves as its own secondary unless
    /// gi.secondarySolver names another kind).
    PhotonMapGiSolver(const SessionView& session, bool primary);
    ~PhotonMapGiSolver() override;

    /// Switches to the progressive mode: passes of `photonsPerPass` paths, the radius in camera
    /// footprints starting at `initialRadius` and shrinking with exponent `alpha`.
    void setProgressive(float initialRadius, float alpha, std::int64_t photonsPerPass);

    /// The specular part path traced, the rest estimated from the photons (and, in the fixed
    /// mode without stored direct photons, the direct light by light sampling).
    void computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    /// Builds the map on the library's render threads and sets the radius (see the class
    /// comment); the fixed mode first clears the frame buffer's render region.
    void precomputeGi() override;
    /// `precomputeGi` on `pool`, the photon pass stopping after `timeLimitMs` (0: none).
    void prepare(WorkerPool& pool, std::int64_t timeLimitMs = 0);
    bool hasSavedData() const override { return true; }
    /// Writes the radius, the photon count, the slot count and every slot (unused ones as
    /// zeros), the photons as they lie in memory.
    void save(FileWriter& file) const override;
    /// A saved map cannot be read back: always the unsupported-case error.
    void load(FileReader& file) override;
    std::size_t getMemoryUsage() const override;
    int solverTag() const override { return 2; }
    bool needsSecondarySolver() const override { return otherSecondary; }

    /// Adds the photons' estimate of the non-specular light the prepared vertex `ctx` scatters
    /// into the GI bins of `result`, searching within `radius`; returns the radius the estimate
    /// used (smaller when lookupCount photons lay closer).
    float addPhotonEstimate(const Rarazo::ShadeContext& ctx, float radius,
                            Rarazo::ShadeResult& result) const;
    /// The kernel `filter` at distance `x` within radius `r` (per unit of r^2 of area).
    static float kernel(int filter, float x, float r);
    /// The radius of pass k + 1 from that of pass k: r sqrt((k + alpha) / (k + 1)).
    static float shrink(float radius, int k, float alpha);

    const Config& config() const { return cfg; }
    bool isProgressive() const { return progressive; }
    /// World units in the fixed mode; camera footprints in the progressive one.
    float radius() const { return searchRadius; }
    void setRadius(float r) { searchRadius = r; }
    int passes() const { return passCount; }
    const PhotonMap& map() const { return photons; }
    PhotonMap& map() { return photons; }

private:
    /// The perfectly specular part of `ctx` by path continuation, the other components hidden.
    void continueSpecular(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;

    const SessionView& session;
    const bool primary;
    const bool otherSecondary;
    const Config cfg;
    bool progressive = false;
    float initialRadius = 2.f;
    float alpha = 0.666f;
    std::int64_t photonsPerPass = 0;
    PhotonMap photons;
    float searchRadius = 0.f;
    int passCount = 0;
};

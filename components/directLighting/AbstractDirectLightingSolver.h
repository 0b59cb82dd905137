#pragma once

#include "core/Object.h"
#include "structs/BoundingBox.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "utils/adt/Stack.h"

struct LightSample;

namespace Rarazo {
struct LocalLightDistribution;
struct ShadeContext;
}  // namespace Rarazo

namespace Abstract {

class Light;

/// Decides which light each direct-lighting sample goes to. Built before rendering and
/// read-only afterwards; per-point state lives in the caller's work area.
class DirectLightingSolver : public Polymorphic, private Noncopyable {
public:
    /// Takes the session's lights (not owned) inside the scene box `sceneBox`; writes each
    /// light's `selectionIndex`. False when the solver cannot work with them.
    virtual bool init(const Rarazo::Stack<Light*, int>& lights, const BoundingBox<Pos>& sceneBox) = 0;
    /// Nothing to do for the solvers of this engine.
    virtual void update() {}
    /// Builds the per-point distribution for `point` with normal `normal` into `work`.
    virtual void prepareLocal(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                              Rarazo::LocalLightDistribution& work) const = 0;
    /// `n` light samples for `point`, one per `u`: radiance and the full solid-angle density
    /// (light choice included) into `out`, the points on the lights into `points`.
    virtual void sample(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                        Rarazo::LocalLightDistribution& work, int n, const Vector2* u,
                        LightSample* out, Pos* points) const = 0;
    /// Probability that one sample at `point` chooses `light` (0 when it is never chosen); the
    /// factor that turns the light's own density into the density of `sample`.
    virtual float selectionProbability(const Light& light, const Rarazo::ShadeContext& ctx,
                                       const Pos& point, const Dir& normal,
                                       Rarazo::LocalLightDistribution& work) const = 0;
};

}  // namespace Abstract
